// Pentax, and the Pentax bodies Ricoh sells: the maker note is "AOC\0" + 2 bytes + an IFD whose
// offsets count from the Exif TIFF header (JPEG, PEF), or "PENTAX \0" + 2 bytes + an IFD whose
// offsets count from the note itself (compacts, and the DNGPrivateData of the camera's own DNGs).
// The two bytes meant to give the byte order cannot be trusted (they say MM over little-endian
// directories), so the order is the one the directory reads sanely in. The count, tag 0x005D, is
// enciphered with the note's own date and time.

#include <cstring>
#include <string_view>

#include "photo/maker_note.h"

namespace {

constexpr std::uint16_t kShutterCount = 0x005D;
constexpr std::uint16_t kDate = 0x0006;
constexpr std::uint16_t kTime = 0x0007;
// A deciphered value beyond this means the date or time was edited after the shot.
constexpr std::uint32_t kMostPlausible = 5'000'000;

// The digital SLRs (and the K-mount medium format bodies) that write 0x005D: every Pentax DSLR
// except the *ist D. Compacts (Optio, WG, Q) do not.
constexpr std::string_view kModels[] = {
    "PENTAX *ist DS", "PENTAX *ist DS2", "PENTAX *ist DL", "PENTAX *ist DL2",
    "PENTAX K100D", "PENTAX K100D Super", "PENTAX K110D", "PENTAX K10D", "PENTAX K200D", "PENTAX K20D",
    "PENTAX K-m", "PENTAX K2000", "PENTAX K-7", "PENTAX K-x", "PENTAX K-r", "PENTAX K-5", "PENTAX K-5 II",
    "PENTAX K-5 II s", "PENTAX K-30", "PENTAX K-50", "PENTAX K-500", "PENTAX K-3", "PENTAX K-3 II",
    "PENTAX K-3 Mark III", "PENTAX K-3 Mark III Monochrome", "PENTAX K-S1", "PENTAX K-S2", "PENTAX K-1",
    "PENTAX K-1 Mark II", "PENTAX K-70", "PENTAX KP", "PENTAX KF", "PENTAX 645D", "PENTAX 645Z",
};

bool knownModel(std::string_view model)
{
    for (auto m : kModels)
        if (m == model) return true;
    return false;
}

enum class Shape { Aoc, Pentax, Ricoh, Other };

struct Header {
    Shape shape = Shape::Other;
    std::uint64_t ifdPos = 0;
    std::int64_t base = 0;
};

Header recognise(std::span<const std::uint8_t> head, const Block& note)
{
    const auto begin = static_cast<std::int64_t>(note.begin);
    if (head.size() >= 6 && std::memcmp(head.data(), "AOC\0", 4) == 0)
        return {Shape::Aoc, note.begin + 6, note.base};
    if (head.size() >= 10 && std::memcmp(head.data(), "PENTAX \0", 8) == 0)
        return {Shape::Pentax, note.begin + 10, begin};
    // GR III class: "RICOH\0" + byte order + IFD at +8. Ricoh's older own notes are "Ricoh\0".
    if (head.size() >= 8 && std::memcmp(head.data(), "RICOH\0", 6) == 0 && (head[6] == 'I' || head[6] == 'M'))
        return {Shape::Ricoh, note.begin + 8, begin};
    return {};
}

std::optional<std::uint32_t> bigEndian(FileView& file, const IfdEntry* entry, unsigned bytes)
{
    if (!entry || entry->size < bytes) return {};
    const auto b = entryBytes(file, *entry, bytes);
    if (b.size() != bytes) return {};
    std::uint32_t value = 0;
    for (unsigned i = 0; i < 4; ++i) value = value << 8 | (i < bytes ? b[i] : 0u);
    return value;
}

} // namespace

void readPentaxNote(const NoteContext& context, PhotoReading& reading)
{
    FileView& file = context.walker.file();
    const Block& note = context.note.block;
    const auto head = file.getUpTo(note.begin, std::min<std::uint64_t>(10, note.length()));
    if (head.empty()) return setNoCount(reading, NoCount::Damaged);
    const Header header = recognise(head, note);
    // Ricoh's own cameras (GR, Caplio) write a note with no count in it.
    if (header.shape == Shape::Other) return setNoCount(reading, NoCount::NotRecorded);

    const auto order = directoryOrder(file, note, header.ifdPos);
    if (!order) return setNoCount(reading, NoCount::Damaged);
    const Block block{note.begin, note.end, header.base, *order};
    const auto ifd = context.walker.read(block, static_cast<std::int64_t>(header.ifdPos) - header.base, kNoteDepth);
    if (!ifd) return setNoCount(reading, NoCount::Damaged);

    const IfdEntry* enciphered = ifd->find(kShutterCount);
    if (!enciphered) return setNoCount(reading, NoCount::NotRecorded);
    // GR III class bodies use this table, but whether their 0x005D is the count is not known.
    if (header.shape == Shape::Ricoh || !knownModel(reading.model))
        return setNoCount(reading, NoCount::UnknownModel);

    // The stored value and its key are big-endian whatever the directory's order.
    const auto stored = bigEndian(file, enciphered, 4);
    const auto date = bigEndian(file, ifd->find(kDate), 4);
    const auto time = bigEndian(file, ifd->find(kTime), 3);
    if (!stored || enciphered->size != 4 || !date || !time) return setNoCount(reading, NoCount::NotUsable);
    const std::uint32_t count = *stored ^ *date ^ ~*time;
    if (count == 0 || count > kMostPlausible) return setNoCount(reading, NoCount::NotUsable);

    reading.count = count;
    reading.kind = CountKind::AllReleases;
    reading.source = "Pentax maker note 0x005D";
    reading.message.clear();
}

// Pentax DSLRs in kModels give their count. Any other Pentax-named body (the *ist D, the K-01, the
// Q series, compacts) gives none: if its note holds 0x005D, where its count is is not established.
// Ricoh's own cameras: the GR III class writes its note with the "RICOH" header (0x005D, meaning
// not known); the older GR and Caplio bodies write "Ricoh" notes with no count.
PhotoSupport pentaxSupportFor(std::string_view model)
{
    if (knownModel(model)) return {PhotoSupport::RecordsCount, CountKind::AllReleases};
    if (model.starts_with("PENTAX") || model.starts_with("RICOH GR III") || model.starts_with("RICOH GR IV"))
        return {PhotoSupport::NotKnownYet};
    return {PhotoSupport::RecordsNone};
}
