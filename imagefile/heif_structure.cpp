#include "heif_structure.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <libheif/heif.h>

#include "byte_reader.h"
#include "saturating.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ItemId = std::uint32_t;

// A margin for parts a little larger than the image: coded frames are whole
// coding blocks (up to 64 pixels in HEVC), edge tiles of a grid overhang it.
constexpr std::uint64_t kMargin = 128;
// Parts of at most this many images' pixels together: the colour, its alpha
// and the overhang of tiles.
constexpr std::uint64_t kImagesOfParts = 3;
// Deeper derivations than any camera writes (a grid of tiles, an overlay of
// grids) are not followed further; libheif refuses them.
constexpr int kMaxDepth = 8;

// A size's pixel count; cv::Size::area() overflows int beyond 46340 x 46340.
std::uint64_t pixels(cv::Size size)
{
    return static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
}

struct Box {
    std::uint32_t type = 0; // the four characters, big-endian
    std::size_t payload = 0;
    std::size_t end = 0;
};

constexpr std::uint32_t fourCc(const char (&name)[5])
{
    return std::uint32_t{static_cast<unsigned char>(name[0])} << 24 |
           std::uint32_t{static_cast<unsigned char>(name[1])} << 16 |
           std::uint32_t{static_cast<unsigned char>(name[2])} << 8 | std::uint32_t{static_cast<unsigned char>(name[3])};
}

// The boxes from `begin` to `end`: a 4-byte size (1: an 8-byte size follows
// the type; 0: to the end), then the type. A malformed box ends the list.
std::vector<Box> boxesIn(const ByteReader& in, std::size_t begin, std::size_t end)
{
    std::vector<Box> boxes;
    for (std::size_t at = begin; at < end && in.has(at, 8);) {
        std::uint64_t size = *in.uint(at, 4);
        std::size_t header = 8;
        if (size == 1) {
            size = in.uint64(at + 8, 8).value_or(0);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || size > end - at)
            break;
        boxes.push_back({*in.uint(at + 4, 4), at + header, at + static_cast<std::size_t>(size)});
        at += static_cast<std::size_t>(size);
    }
    return boxes;
}

const Box* find(const std::vector<Box>& boxes, std::uint32_t type)
{
    const auto found = std::find_if(boxes.begin(), boxes.end(), [type](const Box& box) { return box.type == type; });
    return found == boxes.end() ? nullptr : &*found;
}

// Reads numbers of `bytes` bytes in turn, big-endian; a read past `end` fails the whole reading.
class FieldReader {
public:
    FieldReader(const ByteReader& in, std::size_t at, std::size_t end) : in_(in), at_(at), end_(end) {}

    std::uint64_t next(std::size_t bytes)
    {
        if (bytes == 0)
            return 0;
        const auto value = at_ + bytes <= end_ ? in_.uint64(at_, bytes) : std::nullopt;
        ok_ = ok_ && value.has_value();
        at_ += bytes;
        return value.value_or(0);
    }
    bool ok() const { return ok_ && at_ <= end_; }
    std::size_t at() const { return at_; }

private:
    const ByteReader& in_;
    std::size_t at_;
    std::size_t end_;
    bool ok_ = true;
};

// Bits of a NAL unit's or an OBU's payload, most significant first.
class BitReader {
public:
    explicit BitReader(Bytes bytes) : bytes_(std::move(bytes)) {}

    std::uint64_t bits(int count)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (position_ >= bytes_.size() * 8) {
                ok_ = false;
                return 0;
            }
            value = value << 1 | ((bytes_[position_ / 8] >> (7 - position_ % 8)) & 1);
            ++position_;
        }
        return value;
    }
    // Exp-Golomb, as HEVC codes its sizes.
    std::uint64_t exponentialGolomb()
    {
        int zeros = 0;
        while (bits(1) == 0 && ok_)
            if (++zeros > 32) {
                ok_ = false;
                return 0;
            }
        return (std::uint64_t{1} << zeros) - 1 + bits(zeros);
    }
    // AV1's variable-length code.
    std::uint64_t uvlc()
    {
        int zeros = 0;
        while (bits(1) == 0 && ok_)
            ++zeros;
        return zeros >= 32 ? 0xffffffffull : (std::uint64_t{1} << zeros) - 1 + bits(zeros);
    }
    bool ok() const { return ok_; }

private:
    Bytes bytes_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

// The frame size an HEVC sequence parameter set declares (before its
// conformance crop), from the NAL unit's bytes with their 2-byte header.
std::optional<cv::Size> hevcFrameSize(const unsigned char* nal, std::size_t size)
{
    Bytes payload; // without the emulation prevention bytes (0x000003 stands for 0x0000)
    for (std::size_t i = 2; i < size; ++i) {
        if (i >= 4 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0 && payload.size() >= 2 &&
            payload[payload.size() - 1] == 0 && payload[payload.size() - 2] == 0)
            continue;
        payload.push_back(nal[i]);
    }
    BitReader bits(std::move(payload));
    bits.bits(4); // sps_video_parameter_set_id
    const int subLayers = static_cast<int>(bits.bits(3));
    bits.bits(1);
    // profile_tier_level: the general profile and level (96 bits), then the sub-layers'.
    bits.bits(96);
    bool profilePresent[8] = {}, levelPresent[8] = {};
    for (int i = 0; i < subLayers; ++i) {
        profilePresent[i] = bits.bits(1) != 0;
        levelPresent[i] = bits.bits(1) != 0;
    }
    if (subLayers > 0)
        bits.bits(2 * (8 - subLayers));
    for (int i = 0; i < subLayers; ++i)
        bits.bits((profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0));
    bits.exponentialGolomb(); // sps_seq_parameter_set_id
    if (bits.exponentialGolomb() == 3) // chroma_format_idc
        bits.bits(1);
    const std::uint64_t width = bits.exponentialGolomb(), height = bits.exponentialGolomb();
    if (!bits.ok() || width > INT32_MAX || height > INT32_MAX)
        return std::nullopt;
    return cv::Size(static_cast<int>(width), static_cast<int>(height));
}

// Whether libheif knows a coded stream's colour description: it gives up on
// others only after decoding, and then loses the decoded image's memory.
bool libheifKnowsColours(std::uint64_t primaries, std::uint64_t transfer, std::uint64_t matrix)
{
    const std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> nclx(
        heif_nclx_color_profile_alloc(), heif_nclx_color_profile_free);
    return nclx && primaries <= 0xffff && transfer <= 0xffff && matrix <= 0xffff &&
           heif_nclx_color_profile_set_color_primaries(nclx.get(), static_cast<std::uint16_t>(primaries)).code ==
               heif_error_Ok &&
           heif_nclx_color_profile_set_transfer_characteristics(nclx.get(), static_cast<std::uint16_t>(transfer))
                   .code == heif_error_Ok &&
           heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), static_cast<std::uint16_t>(matrix)).code ==
               heif_error_Ok;
}

// The largest frame an AV1 sequence header allows, from the OBU's payload;
// none when it is malformed or declares a colour description libheif does not know.
std::optional<cv::Size> av1FrameSize(Bytes payload)
{
    BitReader bits(std::move(payload));
    const std::uint64_t profile = bits.bits(3);
    bits.bits(1); // still_picture
    const bool reduced = bits.bits(1) != 0; // reduced_still_picture_header
    if (reduced) {
        bits.bits(5);
    } else {
        bool decoderModel = false;
        int delayBits = 0;
        if (bits.bits(1) != 0) { // timing_info_present_flag
            bits.bits(64);
            if (bits.bits(1) != 0)
                bits.uvlc();
            decoderModel = bits.bits(1) != 0;
            if (decoderModel) {
                delayBits = static_cast<int>(bits.bits(5)) + 1;
                bits.bits(32 + 5 + 5);
            }
        }
        const bool initialDisplayDelay = bits.bits(1) != 0;
        const int operatingPoints = static_cast<int>(bits.bits(5)) + 1;
        for (int i = 0; i < operatingPoints && bits.ok(); ++i) {
            bits.bits(12);
            if (bits.bits(5) > 7)
                bits.bits(1);
            if (decoderModel && bits.bits(1) != 0)
                bits.bits(2 * delayBits + 1);
            if (initialDisplayDelay && bits.bits(1) != 0)
                bits.bits(4);
        }
    }
    const int widthBits = static_cast<int>(bits.bits(4)) + 1, heightBits = static_cast<int>(bits.bits(4)) + 1;
    const std::uint64_t width = bits.bits(widthBits) + 1, height = bits.bits(heightBits) + 1;
    // The tools in use, then the colour configuration.
    if (!reduced && bits.bits(1) != 0) // frame_id_numbers_present_flag
        bits.bits(4 + 3);
    bits.bits(3); // use_128x128_superblock, enable_filter_intra, enable_intra_edge_filter
    if (!reduced) {
        bits.bits(4); // enable_interintra_compound, enable_masked_compound, enable_warped_motion, enable_dual_filter
        const bool orderHint = bits.bits(1) != 0;
        if (orderHint)
            bits.bits(2); // enable_jnt_comp, enable_ref_frame_mvs
        const bool chooseScreenContentTools = bits.bits(1) != 0;
        const bool screenContentTools = chooseScreenContentTools || bits.bits(1) != 0;
        if (screenContentTools && bits.bits(1) == 0) // seq_choose_integer_mv, else seq_force_integer_mv
            bits.bits(1);
        if (orderHint)
            bits.bits(3);
    }
    bits.bits(3); // enable_superres, enable_cdef, enable_restoration
    const bool highBitDepth = bits.bits(1) != 0;
    if (profile == 2 && highBitDepth)
        bits.bits(1);
    if (profile != 1)
        bits.bits(1); // mono_chrome
    if (bits.bits(1) != 0) { // color_description_present_flag
        const std::uint64_t primaries = bits.bits(8), transfer = bits.bits(8), matrix = bits.bits(8);
        if (!libheifKnowsColours(primaries, transfer, matrix))
            return std::nullopt;
    }
    if (!bits.ok())
        return std::nullopt;
    return cv::Size(static_cast<int>(std::min<std::uint64_t>(width, INT32_MAX)),
                    static_cast<int>(std::min<std::uint64_t>(height, INT32_MAX)));
}

// The largest frame declared among HEVC NAL units, each after a length of `lengthSize` bytes.
std::optional<cv::Size> largestHevcFrame(const Bytes& data, std::size_t lengthSize, bool& malformed)
{
    std::optional<cv::Size> largest;
    const ByteReader in(data, true);
    for (std::size_t at = 0; at < data.size();) {
        const auto length = in.uint64(at, lengthSize);
        if (!length || *length > data.size() - at - lengthSize)
            break; // libheif and its decoder stop at the end of the data, too
        const std::size_t nal = at + lengthSize;
        if (*length >= 2 && ((data[nal] >> 1) & 0x3f) == 33) { // a sequence parameter set
            const auto size = hevcFrameSize(data.data() + nal, static_cast<std::size_t>(*length));
            malformed = malformed || !size;
            if (size && (!largest || pixels(*size) > pixels(*largest)))
                largest = size;
        }
        at = nal + static_cast<std::size_t>(*length);
    }
    return largest;
}

// The largest frame declared among AV1 OBUs (each with its size field, as
// AVIF stores them).
std::optional<cv::Size> largestAv1Frame(const Bytes& data, bool& malformed)
{
    std::optional<cv::Size> largest;
    for (std::size_t at = 0; at < data.size();) {
        const unsigned char header = data[at];
        const int type = (header >> 3) & 15;
        std::size_t position = at + 1 + ((header & 4) ? 1 : 0);
        std::uint64_t size = data.size() - std::min(position, data.size());
        if (header & 2) { // a LEB128 size follows
            size = 0;
            for (int i = 0; i < 8 && position < data.size(); ++i) {
                const unsigned char byte = data[position++];
                size |= std::uint64_t{byte & 0x7fu} << (7 * i);
                if ((byte & 0x80) == 0)
                    break;
            }
        }
        if (position > data.size() || size > data.size() - position)
            break;
        if (type == 1) { // a sequence header
            const auto frame = av1FrameSize(Bytes(data.begin() + static_cast<std::ptrdiff_t>(position),
                                                  data.begin() + static_cast<std::ptrdiff_t>(position + size)));
            malformed = malformed || !frame;
            if (frame && (!largest || pixels(*frame) > pixels(*largest)))
                largest = frame;
        }
        at = position + static_cast<std::size_t>(size);
    }
    return largest;
}

struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0; // 0: to the end of the file or the idat box
};

struct Item {
    std::uint32_t type = 0;
    std::vector<std::uint32_t> properties; // 1-based indices into the property container
    int construction = 0;                  // 0: in the file, 1: in the idat box
    std::vector<Extent> extents;
};

class HeifStructure {
public:
    explicit HeifStructure(const Bytes& file) : file_(file), in_(file, true)
    {
        const std::vector<Box> top = boxesIn(in_, 0, file.size());
        const Box* meta = find(top, fourCc("meta"));
        if (!meta)
            return;
        const std::vector<Box> children = boxesIn(in_, meta->payload + 4, meta->end);
        for (const std::uint32_t once : {fourCc("pitm"), fourCc("iinf"), fourCc("iprp"), fourCc("iloc"), fourCc("idat")})
            if (std::count_if(children.begin(), children.end(), [once](const Box& box) { return box.type == once; }) > 1)
                numberedTwice_ = true;
        if (const Box* pitm = find(children, fourCc("pitm")))
            primary_ = static_cast<ItemId>(in_.uint(pitm->payload, 1) == 0u ? in_.uint(pitm->payload + 4, 2).value_or(0)
                                                                             : in_.uint(pitm->payload + 4, 4).value_or(0));
        if (const Box* iinf = find(children, fourCc("iinf")))
            readItemTypes(*iinf);
        for (const Box& box : children)
            if (box.type == fourCc("iref"))
                readReferences(box);
        if (const Box* iprp = find(children, fourCc("iprp")))
            readProperties(*iprp);
        if (const Box* iloc = find(children, fourCc("iloc")))
            readLocations(*iloc);
        if (const Box* idat = find(children, fourCc("idat")))
            idat_ = *idat;
        valid_ = primary_ != 0 && items_.count(primary_) != 0;
    }

    bool valid() const { return valid_; }
    // Whether an item's type or location, or a box that lists them, is given
    // twice, where libheif and this reading could each take another one.
    bool numberedTwice() const { return numberedTwice_; }
    ItemId primary() const { return primary_; }
    const Item* item(ItemId id) const
    {
        const auto found = items_.find(id);
        return found == items_.end() ? nullptr : &found->second;
    }
    const std::vector<ItemId>& derivedFrom(ItemId id) const { return listed(images_, id); }
    const std::vector<ItemId>& auxiliaries(ItemId id) const { return listed(auxiliaries_, id); }

    // The first property of `type` associated with `item`.
    const Box* property(const Item& item, std::uint32_t type) const
    {
        for (const std::uint32_t index : item.properties) {
            if (index >= 1 && index <= properties_.size() && properties_[index - 1].type == type)
                return &properties_[index - 1];
        }
        return nullptr;
    }

    std::optional<cv::Size> stated(const Item& item) const
    {
        const Box* ispe = property(item, fourCc("ispe"));
        if (!ispe)
            return std::nullopt;
        const auto width = in_.uint(ispe->payload + 4, 4), height = in_.uint(ispe->payload + 8, 4);
        return width && height ? std::optional<cv::Size>(clampedSize(*width, *height)) : std::nullopt;
    }

    bool quarterTurned(const Item& item) const
    {
        const Box* irot = property(item, fourCc("irot"));
        return irot && in_.uint(irot->payload, 1).has_value() && (*in_.uint(irot->payload, 1) & 1) != 0;
    }

    // The item's data, its extents joined, counted against `budget` so that
    // extents claiming the same bytes again and again cannot make it large.
    std::optional<Bytes> data(const Item& item, std::uint64_t& budget) const
    {
        const std::size_t base = item.construction == 1 ? idat_.payload : 0;
        const std::size_t end = item.construction == 1 ? idat_.end : file_.size();
        Bytes data;
        for (const Extent& extent : item.extents) {
            const std::uint64_t start = saturatingAdd(base, extent.offset);
            const std::uint64_t length = extent.length == 0 && start <= end ? end - start : extent.length;
            if (start > end || length > end - start || length > budget)
                return std::nullopt;
            budget -= length;
            data.insert(data.end(), file_.begin() + static_cast<std::ptrdiff_t>(start),
                        file_.begin() + static_cast<std::ptrdiff_t>(start + length));
        }
        return data;
    }

    static cv::Size clampedSize(std::uint64_t width, std::uint64_t height)
    {
        return cv::Size(static_cast<int>(std::min<std::uint64_t>(width, INT32_MAX)),
                        static_cast<int>(std::min<std::uint64_t>(height, INT32_MAX)));
    }

private:
    static const std::vector<ItemId>& listed(const std::map<ItemId, std::vector<ItemId>>& lists, ItemId id)
    {
        static const std::vector<ItemId> none;
        const auto found = lists.find(id);
        return found == lists.end() ? none : found->second;
    }

    // Item information entries of version 2 and 3 give the item's type.
    void readItemTypes(const Box& iinf)
    {
        const std::size_t countSize = in_.uint(iinf.payload, 1) == 0u ? 2 : 4;
        for (const Box& infe : boxesIn(in_, iinf.payload + 4 + countSize, iinf.end)) {
            const auto version = in_.uint(infe.payload, 1);
            if (infe.type != fourCc("infe") || !version || *version < 2)
                continue;
            FieldReader fields(in_, infe.payload + 4, infe.end);
            const auto id = static_cast<ItemId>(fields.next(*version == 2 ? 2 : 4));
            fields.next(2); // item_protection_index
            const auto type = static_cast<std::uint32_t>(fields.next(4));
            if (fields.ok()) {
                numberedTwice_ = numberedTwice_ || items_[id].type != 0;
                items_[id].type = type;
            }
        }
    }

    // "dimg": the images a derived image is made of; "auxl": an auxiliary
    // image (alpha, depth) of the image it refers to.
    void readReferences(const Box& iref)
    {
        const std::size_t idSize = in_.uint(iref.payload, 1) == 0u ? 2 : 4;
        for (const Box& reference : boxesIn(in_, iref.payload + 4, iref.end)) {
            FieldReader fields(in_, reference.payload, reference.end);
            const auto from = static_cast<ItemId>(fields.next(idSize));
            const auto count = fields.next(2);
            std::vector<ItemId> to;
            for (std::uint64_t i = 0; i < count && fields.ok(); ++i)
                to.push_back(static_cast<ItemId>(fields.next(idSize)));
            if (!fields.ok())
                continue;
            if (reference.type == fourCc("dimg")) // all of them, whichever libheif takes
                images_[from].insert(images_[from].end(), to.begin(), to.end());
            else if (reference.type == fourCc("auxl"))
                for (const ItemId master : to)
                    auxiliaries_[master].push_back(from);
        }
    }

    void readProperties(const Box& iprp)
    {
        const std::vector<Box> children = boxesIn(in_, iprp.payload, iprp.end);
        if (const Box* ipco = find(children, fourCc("ipco")))
            properties_ = boxesIn(in_, ipco->payload, ipco->end);
        for (const Box& ipma : children) {
            if (ipma.type != fourCc("ipma"))
                continue;
            const std::uint32_t version = in_.uint(ipma.payload, 1).value_or(0);
            const bool wideIndex = (in_.uint(ipma.payload + 3, 1).value_or(0) & 1) != 0;
            FieldReader fields(in_, ipma.payload + 4, ipma.end);
            const std::uint64_t entries = fields.next(4);
            for (std::uint64_t e = 0; e < entries && fields.ok(); ++e) {
                const auto id = static_cast<ItemId>(fields.next(version < 1 ? 2 : 4));
                const std::uint64_t associations = fields.next(1);
                for (std::uint64_t a = 0; a < associations && fields.ok(); ++a) {
                    const std::uint64_t value = fields.next(wideIndex ? 2 : 1);
                    if (fields.ok())
                        items_[id].properties.push_back(
                            static_cast<std::uint32_t>(value & (wideIndex ? 0x7fff : 0x7f)));
                }
            }
        }
    }

    void readLocations(const Box& iloc)
    {
        const std::uint32_t version = in_.uint(iloc.payload, 1).value_or(0);
        FieldReader fields(in_, iloc.payload + 4, iloc.end);
        const std::uint64_t sizes = fields.next(1), more = fields.next(1);
        const std::size_t offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
        const std::size_t indexSize = version == 1 || version == 2 ? (more & 15) : 0;
        const std::uint64_t count = fields.next(version < 2 ? 2 : 4);
        std::set<ItemId> located;
        for (std::uint64_t i = 0; i < count && fields.ok(); ++i) {
            const auto id = static_cast<ItemId>(fields.next(version < 2 ? 2 : 4));
            const int construction = version == 1 || version == 2 ? static_cast<int>(fields.next(2) & 15) : 0;
            fields.next(2); // data_reference_index
            const std::uint64_t base = fields.next(baseSize);
            const std::uint64_t extents = fields.next(2);
            if (!located.insert(id).second)
                numberedTwice_ = true;
            Item& item = items_[id];
            item.construction = construction;
            item.extents.clear();
            for (std::uint64_t e = 0; e < extents && fields.ok(); ++e) {
                fields.next(indexSize);
                const std::uint64_t offset = fields.next(offsetSize);
                item.extents.push_back({saturatingAdd(base, offset), fields.next(lengthSize)});
            }
        }
    }

    const Bytes& file_;
    ByteReader in_;
    ItemId primary_ = 0;
    std::map<ItemId, Item> items_;
    std::map<ItemId, std::vector<ItemId>> images_;
    std::map<ItemId, std::vector<ItemId>> auxiliaries_;
    std::vector<Box> properties_;
    Box idat_;
    bool valid_ = false;
    bool numberedTwice_ = false;
};

// The canvas a grid or overlay item's data declares: after its version and
// flags (and for a grid the rows and columns, for an overlay four fill
// values), the width and height in 16 bits, or 32 when the flags say so.
std::optional<cv::Size> derivedCanvas(const Bytes& data, bool overlay)
{
    const ByteReader in(data, true);
    if (!in.has(0, 2))
        return std::nullopt;
    const std::size_t fieldSize = (data[1] & 1) ? 4 : 2;
    const std::size_t at = overlay ? 2 + 4 * 2 : 4;
    const auto width = in.uint(at, fieldSize), height = in.uint(at + fieldSize, fieldSize);
    if (!width || !height)
        return std::nullopt;
    return HeifStructure::clampedSize(*width, *height);
}

std::string describe(cv::Size size)
{
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// Walks the items the primary image is made of, with their sizes.
class CompositionCheck {
public:
    CompositionCheck(const HeifStructure& structure, const Bytes& file, cv::Size image)
        : structure_(structure), file_(file), image_(image),
          dataBudget_(2 * static_cast<std::uint64_t>(file.size()) + 65536)
    {
    }

    std::string problem(ItemId id, int depth)
    {
        if (depth > kMaxDepth || !checked_.insert(id).second)
            return {};
        const Item* item = structure_.item(id);
        if (!item)
            return {};
        std::optional<cv::Size> part = structure_.stated(*item);
        std::string problem = partProblem(part);
        const bool overlay = item->type == fourCc("iovl");
        if (problem.empty() && (overlay || item->type == fourCc("grid"))) {
            const auto data = structure_.data(*item, dataBudget_);
            problem = data ? partProblem(derivedCanvas(*data, overlay)) : reuseProblem();
        } else if (problem.empty() && (item->type == fourCc("hvc1") || item->type == fourCc("av01"))) {
            problem = codedProblem(*item);
        }
        if (problem.empty() && part && !derived(*item))
            coded_ = saturatingAdd(coded_, pixels(*part));
        for (const ItemId source : structure_.derivedFrom(id))
            if (problem.empty())
                problem = this->problem(source, depth + 1);
        for (const ItemId auxiliary : structure_.auxiliaries(id))
            if (problem.empty())
                problem = this->problem(auxiliary, depth + 1);
        if (problem.empty() && coded_ > kImagesOfParts * boundArea())
            problem = "The file is damaged: its HEIF image is made of parts of " + std::to_string(coded_) +
                      " pixels, far more than the " + describe(image_) + " image they make";
        return problem;
    }

private:
    static bool derived(const Item& item)
    {
        return item.type == fourCc("grid") || item.type == fourCc("iovl") || item.type == fourCc("iden");
    }

    std::uint64_t boundArea() const
    {
        return (static_cast<std::uint64_t>(image_.width) + kMargin) * (static_cast<std::uint64_t>(image_.height) + kMargin);
    }

    std::string partProblem(std::optional<cv::Size> part) const
    {
        if (!part || (static_cast<std::uint64_t>(part->width) <= image_.width + kMargin &&
                      static_cast<std::uint64_t>(part->height) <= image_.height + kMargin))
            return {};
        return "The file is damaged: its HEIF image of " + describe(image_) + " pixels has a part of " +
               describe(*part) + " pixels";
    }

    std::string reuseProblem() const
    {
        return "The file is damaged: its HEIF items claim data it does not hold, or the same data again and again";
    }

    // The frames the coded stream declares, in its configuration and in its data.
    std::string codedProblem(const Item& item)
    {
        const bool hevc = item.type == fourCc("hvc1");
        const Box* configuration = structure_.property(item, fourCc(hevc ? "hvcC" : "av1C"));
        const auto data = structure_.data(item, dataBudget_);
        if (!data)
            return reuseProblem();
        // libheif hands an empty stream to the AV1 decoder, which refuses it and keeps some memory for good.
        if (data->empty())
            return "The file is damaged: its HEIF image's coded stream is empty";
        bool malformed = false;
        std::optional<cv::Size> frame;
        std::size_t lengthSize = 4;
        if (configuration) {
            const Bytes record(file_.begin() + static_cast<std::ptrdiff_t>(configuration->payload),
                               file_.begin() + static_cast<std::ptrdiff_t>(configuration->end));
            frame = hevc ? hevcConfigurationFrame(record, lengthSize, malformed)
                         : (record.size() > 4 ? largestAv1Frame(Bytes(record.begin() + 4, record.end()), malformed)
                                              : std::nullopt);
        }
        const auto inData = hevc ? largestHevcFrame(*data, lengthSize, malformed) : largestAv1Frame(*data, malformed);
        if (malformed)
            return "The file is damaged: its HEIF image's coded stream has a malformed sequence header";
        std::string problem = partProblem(frame);
        return problem.empty() ? partProblem(inData) : problem;
    }

    // The HEVC configuration record: 22 bytes of parameters (the NAL units'
    // length size in the last two bits of the 22nd), then arrays of NAL units.
    std::optional<cv::Size> hevcConfigurationFrame(const Bytes& record, std::size_t& lengthSize, bool& malformed) const
    {
        const ByteReader in(record, true);
        if (!in.has(0, 23))
            return std::nullopt;
        lengthSize = (record[21] & 3) + 1;
        Bytes units; // re-framed with 4-byte lengths for largestHevcFrame
        std::size_t at = 23;
        for (std::uint32_t array = 0; array < record[22] && in.has(at, 3); ++array) {
            const std::uint32_t count = *in.uint(at + 1, 2);
            at += 3;
            for (std::uint32_t n = 0; n < count && in.has(at, 2); ++n) {
                const std::uint32_t length = *in.uint(at, 2);
                if (!in.has(at + 2, length))
                    return std::nullopt;
                for (int shift = 24; shift >= 0; shift -= 8)
                    units.push_back(static_cast<unsigned char>(length >> shift));
                units.insert(units.end(), record.begin() + static_cast<std::ptrdiff_t>(at + 2),
                             record.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
                at += 2 + length;
            }
        }
        return largestHevcFrame(units, 4, malformed);
    }

    const HeifStructure& structure_;
    const Bytes& file_;
    cv::Size image_;
    std::uint64_t dataBudget_;
    std::set<ItemId> checked_;
    std::uint64_t coded_ = 0;
};

} // namespace

std::string heifCompositionProblem(const std::vector<unsigned char>& file, cv::Size shown)
{
    const HeifStructure structure(file);
    if (!structure.valid())
        return {};
    if (structure.numberedTwice())
        return "The file is damaged: its HEIF items are numbered twice";
    const Item& primary = *structure.item(structure.primary());
    const cv::Size stored = structure.quarterTurned(primary) ? cv::Size(shown.height, shown.width) : shown;
    return CompositionCheck(structure, file, stored).problem(structure.primary(), 0);
}
