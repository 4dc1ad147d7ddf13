#include "core/model/P3dIo.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <climits>

#include "core/base/Log.h"
#include "core/base/TypedFormat.h"
#include "core/files/File.h"
#include "p3d/p3dfile.pb.h"

namespace VR50 {

bool ParseP3dFile(const void* bytes, size_t size, VrProtoBuf::P3dFile* message) {
    message->Clear();
    if (size > size_t(INT_MAX)) return false;
    // Fails hard when the headers the schema was generated with and the library disagree.
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    google::protobuf::io::ArrayInputStream array(bytes, int(size));
    google::protobuf::io::CodedInputStream input(&array);
    // protobuf 3.21 counts the root message against the limit too.
    input.SetRecursionLimit(kP3dNestingLimit + 1);
    // A zero tag ends a parse early without an error: such a file did not end where its message
    // did.
    return message->ParseFromCodedStream(&input) && input.ConsumedEntireMessage() &&
           input.CurrentPosition() == int(size);
}

bool SerializeP3dFile(const VrProtoBuf::P3dFile& message, bool partial, std::string* bytes) {
    bytes->clear();
    if (!partial && !message.IsInitialized()) return false;
    return message.SerializePartialToString(bytes);
}

bool WriteP3dFile(const str& path, const VrProtoBuf::P3dFile& message, bool partial) {
    std::string bytes;
    if (!SerializeP3dFile(message, partial, &bytes)) {
        WriteLogLine(TypedFormat(str("WriteP3dFile: %s is missing a required field"), path));
        return false;
    }
    // A failure is logged by the file layer, once.
    TFile file;
    if (!file.Open(path, 1)) return false;
    const bool written = file.Write(bytes.data(), int(bytes.size())) == int(bytes.size());
    return file.Close() && written;
}

}  // namespace VR50
