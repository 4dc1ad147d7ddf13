/*
 * Turns asset list rows into entries through the create method for their type and stores them by
 * path in one map that lookups, picture queries and group removal share. Whole-file and row-by-row
 * loading both end in registerRow, and a folder row is expanded into one registration per
 * recognised file. getAsset builds new image and animation objects, while getPictures and
 * getPicture read the stored entries. Row-by-row loading needs openAssetList first, which sets the
 * position that loadNextAsset advances.
 */
#include "game/sprite/KGameLibrary.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/File.h"
#include "game/sprite/KTextureMap.h"

namespace {

std::shared_ptr<KGameLibrary> sLibrary;

// The fourth column names the group; a shorter row belongs to the empty group. A row
// "a,image,color" therefore loads for "" and not for "level".
bool RowMatchesGroup(const KDataParser::Row& row, const VR50::str& group) {
    if (row.size() > 3) return row[3] == group;
    return group.IsEmpty();
}

VR50::str LowerAscii(const VR50::str& text) {
    std::string s(text.c_str());
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return VR50::str(s.c_str());
}

// The text without its last four code points (empty when it is shorter).
VR50::str DropLastFour(const VR50::str& text) {
    const int length = text.Length();
    return length > 4 ? text.Substr(0, length - 4) : VR50::str();
}

VR50::str LastFour(const VR50::str& text) {
    const int length = text.Length();
    return length >= 4 ? text.Substr(length - 4) : text;
}

}  // namespace

KGameLibrary::KGameLibrary() : assets_(std::make_shared<AssetMap>()) {}

KGameLibrary::~KGameLibrary() = default;

std::shared_ptr<KGameLibrary> KGameLibrary::getInstance() {
    if (!sLibrary) sLibrary = std::make_shared<KGameLibrary>();
    return sLibrary;
}

void KGameLibrary::releaseInstance() {
    sLibrary.reset();
}

void KGameLibrary::registerRow(const KDataParser::Row& row, const VR50::str& group) {
    if (row.size() < 2 || !RowMatchesGroup(row, group)) return;
    registerAsset(row[0], row[1], group);
    // A row repeated in the list adds its name here again, though the map keeps one entry;
    // removeGroup removes all the copies.
    if (row.size() > 2 && row[2] == VR50::str("color")) colourAssets_.push_back(row[0]);
}

bool KGameLibrary::loadAssetList(const VR50::str& fileName, const VR50::str& group) {
    KDataParser parser;
    if (!parser.load(fileName)) return false;
    for (const KDataParser::Row& row : *parser.getRows()) registerRow(row, group);
    return true;
}

bool KGameLibrary::openAssetList(const VR50::str& fileName) {
    listParser_ = std::make_shared<KDataParser>();
    const bool read = listParser_->load(fileName);
    // The rows are taken even when the load fails, so that they replace an earlier, half-read list
    // and loadNextAsset finds nothing left over from it.
    listRows_ = listParser_->getRows();
    listPosition_ = listRows_->cbegin();
    return read;
}

bool KGameLibrary::loadNextAsset(const VR50::str& group) {
    // Before the first openAssetList there are no rows, and the null check answers false instead
    // of comparing an unset iterator.
    if (!listRows_ || listPosition_ == listRows_->cend()) return false;
    registerRow(*listPosition_, group);
    ++listPosition_;
    return true;
}

void KGameLibrary::registerAsset(const VR50::str& path, const VR50::str& type,
                                 const VR50::str& group) {
    const std::string kind(type.c_str());
    if (kind == "image") {
        createImageAsset(path, group);
    } else if (kind == "animation") {
        createAnimationAsset(path, group);
    } else if (kind == "sound") {
        createSoundAsset(path, group);
    } else if (kind == "music") {
        createMusicAsset(path, group);
    } else if (kind == "map") {
        createMapAsset(path, group);
    } else if (kind == "folder") {
        // Collected first: registering loads resources, which may touch the path table.
        std::vector<VR50::str> files;
        // Starts empty and is passed back on each call, so the lookup can go on from the file it
        // gave last.
        VR50::str cursor;
        while (VR50::LookupAssetPath(LowerAscii(path), cursor, true)) files.push_back(cursor);
        for (const VR50::str& file : files) {
            // With "ui/hero.xml" beside it, "ui/hero.png" registers as animation "ui/hero.xml";
            // with "ui/hero.map.xml", "ui/hero.map.png" registers as map "ui/hero.map", which
            // KGameAssetMap stores as "ui/hero". The .xml file itself has no type and is skipped,
            // so it adds no second entry.
            const VR50::str fileType = assetTypeForFile(file);
            if (fileType.IsEmpty()) continue;
            VR50::str name = DropLastFour(file);
            if (fileType == VR50::str("animation")) name += VR50::str(".xml");
            // The type is never "folder" here, so the recursion goes one level deep; .ogg files
            // found this way become sounds, not music.
            registerAsset(name, fileType, group);
        }
    }
}

VR50::str KGameLibrary::assetTypeForFile(const VR50::str& filePath) {
    const VR50::str extension = LastFour(filePath);
    if (extension == VR50::str(".png") || extension == VR50::str(".jpg")) {
        const VR50::str bare = DropLastFour(filePath);
        if (VR50::FileExists(bare + VR50::str(".xml"))) {
            return LastFour(bare) == VR50::str(".map") ? VR50::str("map") : VR50::str("animation");
        }
        return VR50::str("image");
    }
    if (extension == VR50::str(".ogg")) return VR50::str("sound");
    return VR50::str();
}

// When the name is taken, the new object is not stored and the earlier entry keeps its own group,
// so removing the newer group leaves that entry in place.
void KGameLibrary::insert(const std::shared_ptr<KGameAsset>& asset, const VR50::str& group) {
    asset->setGroup(group);
    // The first entry of a name stays; the new one was loaded all the same.
    assets_->emplace(asset->getPath(), asset);
}

void KGameLibrary::createImageAsset(const VR50::str& path, const VR50::str& group) {
    insert(std::make_shared<KGameAssetImage>(path, false), group);
}

void KGameLibrary::createAnimationAsset(const VR50::str& path, const VR50::str& group) {
    // Queued like the images: the catalogue is read before the main menu shows, and the menu
    // waits for none of its animations (the gardener's sheet alone is 2048 x 2048). The entries
    // getAsset hands out load at once.
    insert(std::make_shared<KGameAssetAnimation>(path, false), group);
}

void KGameLibrary::createSoundAsset(const VR50::str& path, const VR50::str& group) {
    auto asset = std::make_shared<KGameAssetSound>(path, KGameAsset::kSound);
    // The constructor of KGameAssetSound does not set type, unlike those of the image and map
    // entries, so it is set here.
    asset->setType(KGameAsset::kSound);
    insert(asset, group);
}

void KGameLibrary::createMusicAsset(const VR50::str& path, const VR50::str& group) {
    auto asset = std::make_shared<KGameAssetSound>(path, KGameAsset::kMusic);
    asset->setType(KGameAsset::kMusic);
    insert(asset, group);
}

void KGameLibrary::createMapAsset(const VR50::str& path, const VR50::str& group) {
    insert(std::make_shared<KGameAssetMap>(path), group);
}

std::shared_ptr<KGameAsset> KGameLibrary::getAsset(const VR50::str& name) {
    const auto found = assets_->find(name);
    if (found == assets_->end()) return nullptr;
    // The stored type picks the answer: two requests for one image give two separate objects,
    // while two for one sound share the stored one. Callers must expect null for an unknown name.
    switch (found->second->getType()) {
        case KGameAsset::kAnimation:
            return std::make_shared<KGameAssetAnimation>(name);
        case KGameAsset::kImage:
            return std::make_shared<KGameAssetImage>(name);
        default:
            return found->second;
    }
}

namespace {

// What an entry draws from: an image, an animation's source image (its frames while the loader
// may still be making it), a frame map's sheet.
std::shared_ptr<VR50::TTexture> PictureOf(const std::shared_ptr<KGameAsset>& asset) {
    if (const auto image = std::dynamic_pointer_cast<KGameAssetImage>(asset)) {
        return image->getTexture();
    }
    if (const auto animation = std::dynamic_pointer_cast<KGameAssetAnimation>(asset)) {
        const std::shared_ptr<VR50::TAnimatedTexture> frames = animation->getAnimatedTexture();
        // The source surface is read only once the animation is loaded; until then, or when it has
        // none, the animated texture itself is the answer.
        if (frames && frames->GetLoadState() == VR50::TAsset::kLoaded &&
            frames->GetData().surface) {
            return frames->GetData().surface;
        }
        return frames;
    }
    if (const auto map = std::dynamic_pointer_cast<KGameAssetMap>(asset)) {
        if (map->textureMap) return map->textureMap->getTexture();
    }
    return nullptr;
}

}  // namespace

std::vector<std::shared_ptr<VR50::TTexture>> KGameLibrary::getPictures(
    const VR50::str& prefix) const {
    std::vector<std::shared_ptr<VR50::TTexture>> pictures;
    // Length in bytes, as strncmp counts; an empty prefix has length 0 and matches each entry.
    const size_t length = std::strlen(prefix.c_str());
    for (auto it = assets_->begin(); it != assets_->end(); ++it) {
        if (std::strncmp(it->first.c_str(), prefix.c_str(), length) != 0) continue;
        if (std::shared_ptr<VR50::TTexture> picture = PictureOf(it->second)) {
            pictures.push_back(std::move(picture));
        }
    }
    return pictures;
}

std::shared_ptr<VR50::TTexture> KGameLibrary::getPicture(const VR50::str& name) const {
    const auto found = assets_->find(name);
    return found == assets_->end() ? nullptr : PictureOf(found->second);
}

void KGameLibrary::removeGroup(const VR50::str& group) {
    // Erasing from a std::map leaves iterators to other elements valid, so the collected ones can
    // be erased one after another.
    std::vector<AssetMap::iterator> doomed;
    for (auto it = assets_->begin(); it != assets_->end(); ++it) {
        if (it->second->getGroup() == group) doomed.push_back(it);
    }
    for (const auto& it : doomed) {
        const VR50::str path = it->second->getPath();
        colourAssets_.remove(path);
        assets_->erase(it);
    }
}

// The engine restores the catalogue's textures itself; nothing of the library's own to redo.
void KGameLibrary::rebuild() {}
