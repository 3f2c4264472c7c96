// Writes the photo files built for the reader's rules (tests/photo/rule_fixtures.h) into a folder,
// as seeds of fuzz_photo_reader: the paths no real sample shows (Sony's tag 0x0020, the 0x9050
// layouts by model, a flash shot, Canon CameraInfo, a re-developed Fujifilm file) start covered.
// Given the samples' folder too, it adds each sample with its Exif TIFF rewritten in the other
// byte order around the maker note (tests/photo/other_order.h), so that reading a note's order
// from its own directory starts covered as well.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "other_order.h"
#include "rule_fixtures.h"

namespace {

bool write(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (out) return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER [SAMPLES]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    for (const auto& f : fixture::ruleFiles())
        if (!write(folder + "/" + f.name, f.bytes)) return 1;
    if (argc == 3) {
        std::ifstream table(std::string(argv[2]) + "/expected.tsv");
        std::string line;
        std::getline(table, line); // header
        int written = 0;
        while (std::getline(table, line)) {
            const std::string name = line.substr(0, line.find('\t'));
            std::ifstream in(std::string(argv[2]) + "/" + name, std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (name.empty() || bytes.empty()) continue;
            if (!write(folder + "/other-order_" + name, fixture::inOtherOrder(bytes))) return 1;
            ++written;
        }
        if (written == 0) {
            std::fprintf(stderr, "no samples listed in %s/expected.tsv\n", argv[2]);
            return 1;
        }
    }
    return 0;
}
