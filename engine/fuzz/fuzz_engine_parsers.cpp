// libFuzzer over what the engine reads from outside: the first byte picks the reader, the
// rest is the document. Catalogue, root and freshness document (parsed, and checked against
// a root of the fuzzer's own), control lines, the state file and a journal (read from a
// file, as the engine reads them), a Content-Range, and a package's archive entries
// (unpacked, at most 1 MiB, into a folder that goes again). A reader may refuse its input with its
// own error; it must never crash, hang or read out of bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "disk/journal.hpp"
#include "disk/state.hpp"
#include "platform/real_folder.hpp"
#include "protocol/bounded_json.hpp"
#include "protocol/control.hpp"
#include "release/catalog.hpp"
#include "release/http_source.hpp"
#include "release/metadata.hpp"
#include "release/package.hpp"
#include "release/signing.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A root that trusts one key of the fuzzer's, so that signed documents are read further.
const kelo::RootDocument& fuzz_root() {
    static const kelo::RootDocument root = [] {
        const auto key = kelo::SigningKey::generate();
        const Json role{{"keyids", {key.key_id()}}, {"threshold", 1}};
        const Json doc{{"type", "root"},
                       {"version", 1},
                       {"expires", "2099-01-01T00:00:00Z"},
                       {"keys", {{key.key_id(), key.public_hex()}}},
                       {"roles", {{"root", role}, {"catalog", role}}}};
        return kelo::parse_root({{"signed", doc}, {"signatures", Json::array()}});
    }();
    return root;
}

// A folder of the fuzzer's own for the readers that read files.
const fs::path& scratch() {
    static const fs::path folder = [] {
        std::string name = (fs::temp_directory_path() / "kelo-fuzz-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) std::abort();
        fs::create_directories(fs::path(name) / "journal");
        return fs::path(name);
    }();
    return folder;
}

void write(const fs::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<long>(text.size()));
}

void read_one(std::uint8_t kind, std::string_view text) {
    switch (kind % 8) {
        case 0: {
            const auto parsed = kelo::parse_bounded_json(text);
            if (parsed.fault == kelo::JsonFault::None)
                std::ignore = kelo::parse_catalog(parsed.value, "/release");
            return;
        }
        case 1: {
            const auto parsed = kelo::parse_bounded_json(text);
            if (parsed.fault == kelo::JsonFault::None) {
                const auto root = kelo::parse_root(parsed.value);
                std::ignore = kelo::verify_next_root(root, parsed.value);
            }
            return;
        }
        case 2: {
            const auto parsed = kelo::parse_bounded_json(text);
            if (parsed.fault != kelo::JsonFault::None) return;
            try {
                std::ignore = kelo::verify_timestamp(fuzz_root(), parsed.value);
            } catch (const kelo::MetadataError&) {
            }
            std::ignore = kelo::verify_catalog(fuzz_root(), parsed.value);
            return;
        }
        case 3: {
            kelo::CancelState cancel;
            std::ignore = kelo::apply_control_line(text, cancel);
            return;
        }
        case 4:
            write(scratch() / "state.json", text);
            std::ignore = kelo::read_state(scratch() / "state.json");
            return;
        case 5:
            write(scratch() / "journal" / "vistro.json", text);
            std::ignore = kelo::JournalStore(scratch() / "journal").read("vistro");
            return;
        case 6:
            std::ignore = kelo::range_start(std::string(text));
            return;
        default: {
            std::error_code ec;
            const auto folder = kelo::RealFolder::open(scratch(), ec);
            if (!folder) std::abort();
            std::ignore = folder->remove_file("package.tar.gz");
            const auto file = folder->open_file("package.tar.gz", kelo::FileOpen::CreateNew, ec);
            if (!file.is_open() || file.write_all(text)) std::abort();
            folder->remove_tree("unpacked");
            if (!folder->make("unpacked", ec)) std::abort();
            try {
                std::ignore = kelo::unpack_package(file, scratch() / "unpacked", 1 << 20);
            } catch (const kelo::PackageError&) {
            }
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        read_one(data[0], text);
    } catch (const kelo::MetadataError&) {
    } catch (const kelo::CatalogError&) {
    } catch (const kelo::StateError&) {
    } catch (const kelo::JournalError&) {
    }
    return 0;
}
