// The game's asset catalogue: short asset names mapped to loaded entries, filled from the
// comma-separated list "assets.csv" (path, type, optional "color" flag, optional group), all
// rows of a group at once or one row per call so that a loading screen can show progress.
// Images and animations are handed out as fresh entries per request; sounds, music and frame
// maps as the stored entry. Main thread only; nothing here throws or logs.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "game/core/KDataParser.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KResourceBuilding.h"

class KGameLibrary : public KResourceBuilding {
public:
    using AssetMap = std::map<VR50::str, std::shared_ptr<KGameAsset>>;

    KGameLibrary();
    virtual ~KGameLibrary();
    KGameLibrary(const KGameLibrary&) = delete;
    KGameLibrary& operator=(const KGameLibrary&) = delete;

    static std::shared_ptr<KGameLibrary> getInstance();
    static void releaseInstance();

    // Registers, in file order, every row of the file that belongs to the group. False (logged)
    // when the table cannot be read; nothing is registered then.
    [[nodiscard]] bool loadAssetList(const VR50::str& fileName, const VR50::str& group);
    // Opens the file for loadNextAsset; a table that cannot be read gives no rows and false.
    [[nodiscard]] bool openAssetList(const VR50::str& fileName);
    // One row: false when the opened rows are used up; a row of another group costs a step too.
    bool loadNextAsset(const VR50::str& group);
    void registerAsset(const VR50::str& path, const VR50::str& type, const VR50::str& group);
    std::shared_ptr<KGameAsset> getAsset(const VR50::str& name);
    void removeGroup(const VR50::str& group);
    // "image", "animation", "map", "sound" or "" for one file found in a folder.
    static VR50::str assetTypeForFile(const VR50::str& filePath);

    void createImageAsset(const VR50::str& path, const VR50::str& group);
    void createAnimationAsset(const VR50::str& path, const VR50::str& group);
    void createSoundAsset(const VR50::str& path, const VR50::str& group);
    void createMusicAsset(const VR50::str& path, const VR50::str& group);
    void createMapAsset(const VR50::str& path, const VR50::str& group);

    void rebuild() override;

    const std::shared_ptr<AssetMap>& getAssets() const { return assets_; }
    // The pictures (images, animations' source images, frame maps' sheets) of the entries whose
    // names start with prefix, in name order, as the catalogue holds them: nothing is loaded.
    std::vector<std::shared_ptr<VR50::TTexture>> getPictures(const VR50::str& prefix) const;
    // The picture of the entry of exactly that name (a frame map's without ".map"), or null.
    std::shared_ptr<VR50::TTexture> getPicture(const VR50::str& name) const;
    const std::list<VR50::str>& getColourAssets() const { return colourAssets_; }

private:
    void registerRow(const KDataParser::Row& row, const VR50::str& group);
    void insert(const std::shared_ptr<KGameAsset>& asset, const VR50::str& group);

    std::shared_ptr<AssetMap> assets_;
    std::list<VR50::str> colourAssets_;
    std::shared_ptr<KDataParser> listParser_;
    std::shared_ptr<KDataParser::Rows> listRows_;
    KDataParser::Rows::const_iterator listPosition_;
};
