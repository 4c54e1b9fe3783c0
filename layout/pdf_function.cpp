/*
 * Loads a PDF function dictionary into the function fields of a colour-space record, then
 * evaluates that record for a tint value. Loading resolves a reference or takes an inline
 * dictionary, decodes the stream if there is one, and picks a parser by /FunctionType. Both
 * parsers work in local variables and write to the record only after their last check, which is
 * what keeps a failed load from changing it. Evaluation reads the record alone, without the
 * document, and repeats the checks that its indexing relies on.
 */
#include "layout/pdf_function.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/pdf_lexer.h"
#include "document/stream_decoder.h"
#include "layout/pdf_value_reader.h"

namespace CorExtract {

namespace {

// Colour spaces need a handful of inputs and outputs (ICC allows at most 15 channels); the counts
// otherwise come straight from the file (/N of a profile, a colorant list) and size every array
// that loading fills.
constexpr int kMaxFunctionDimension = 256;

// A whole decimal integer (optional sign, digits, nothing else) that fits int32.
bool whole_int32(const std::string& text, int32_t& out) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // Stopping at 2147483648 keeps v far from int64 overflow, yet lets the digits of INT32_MIN
        // through. The sign decides afterwards: "-2147483648" passes and "+2147483648" fails the
        // check below.
        if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// An absent key and a malformed number both give false, and out is then not written.
bool entry_int32(const std::map<std::string, std::string>& entries, const char* key, int32_t& out) {
    auto it = entries.find(key);
    return it != entries.end() && whole_int32(it->second, out);
}

std::string entry_text(const std::map<std::string, std::string>& entries, const char* key) {
    auto it = entries.find(key);
    return it == entries.end() ? std::string() : it->second;
}

// Fills v up to n values: an empty vector takes the fill value, a short one repeats its last
// value, and a longer one is left as it is. Padding 0.2 0.5 to four values gives 0.2 0.5 0.5 0.5.
void pad_to(std::vector<float>& v, size_t n, float fill) {
    if (v.empty()) {
        v.assign(n, fill);
    } else if (v.size() < n) {
        float last = v.back();
        v.resize(n, last);
    }
}

// Keeps sampled fields of an earlier load from staying in a record that now holds an exponential
// function.
void clear_sampled_fields(CorColorSpaceDef& def) {
    def.sample_size.clear();
    def.bits_per_sample = 0;
    def.encode.clear();
    def.decode.clear();
    def.samples.clear();
}

void parse_exponential(const std::map<std::string, std::string>& entries, int outputs, CorColorSpaceDef& def) {
    std::vector<float> c0 = parse_float_array(entry_text(entries, "C0"));
    std::vector<float> c1 = parse_float_array(entry_text(entries, "C1"));
    // The caller's output count wins. When it is unknown, the longer of C0 and C1 decides, with at
    // least one output.
    size_t n = outputs > 0 ? static_cast<size_t>(outputs) : std::max<size_t>({c0.size(), c1.size(), 1});
    if (n > static_cast<size_t>(kMaxFunctionDimension)) return;
    pad_to(c0, n, 0.0f);
    pad_to(c1, n, 1.0f);
    std::vector<float> domain = parse_float_array(entry_text(entries, "Domain"));
    if (domain.size() < 2) domain = {0.0f, 1.0f};
    float exponent = 1.0f;
    std::string n_text = trim_copy(entry_text(entries, "N"));
    if (!n_text.empty()) {
        const char* s = n_text.c_str();
        const char* stop = s;
        double v = parse_pdf_number(s, &stop);
        while (stop != s && *stop && is_ascii_space(static_cast<unsigned char>(*stop))) ++stop;
        // The exponent counts only if the number and trailing white space use up the whole entry;
        // otherwise it stays 1.
        if (stop != s && stop == s + n_text.size()) exponent = static_cast<float>(v);
    }

    // No return follows from here on, so the record is either written completely or not touched.
    def.has_function = true;
    def.function_type = 2;
    def.function_inputs = 1;
    def.function_outputs = static_cast<int32_t>(n);
    def.exponent = exponent;
    def.domain = std::move(domain);
    def.range = parse_float_array(entry_text(entries, "Range"));
    def.c0 = std::move(c0);
    def.c1 = std::move(c1);
    clear_sampled_fields(def);
}

void parse_sampled(const std::map<std::string, std::string>& entries, const std::vector<uint8_t>& stream,
                   int inputs, int outputs, CorColorSpaceDef& def) {
    std::string size_text = trim_copy(entry_text(entries, "Size"));
    if (size_text.empty() || size_text[0] != '[') return;
    std::vector<int32_t> size;
    for (const std::string& element : split_array_elements(size_text)) {
        int32_t v;
        // Elements that are not whole integers are dropped rather than failing the load, but a
        // value below 1 rejects it further down.
        if (whole_int32(element, v)) size.push_back(v);
    }
    if (size.empty()) return;
    for (int32_t v : size)
        if (v < 1) return;
    int32_t bps;
    if (!entry_int32(entries, "BitsPerSample", bps) || bps < 1 || bps > 32) return;

    // The caller's input count may differ from the number of /Size entries, so code that indexes
    // size by input has to check the bound.
    size_t m = inputs >= 1 ? static_cast<size_t>(inputs) : size.size();
    if (m > static_cast<size_t>(kMaxFunctionDimension)) return;
    std::vector<float> domain = dict_float_array(entries, "Domain");
    if (domain.size() != 2 * m) {
        domain.clear();
        for (size_t i = 0; i < m; ++i) domain.insert(domain.end(), {0.0f, 1.0f});
    }
    std::vector<float> range = dict_float_array(entries, "Range");
    // /Range takes precedence over the caller's output count: six numbers mean three outputs.
    size_t n = range.size() / 2;
    if (n == 0) n = outputs >= 1 ? static_cast<size_t>(outputs) : 1;
    if (n > static_cast<size_t>(kMaxFunctionDimension)) return;
    std::vector<float> encode = dict_float_array(entries, "Encode");
    if (encode.size() != 2 * m) {
        encode.clear();
        for (size_t i = 0; i < m; ++i) {
            // The default encoding spans each input's sample indices, so a size of 256 gives 0
            // 255. An input without a /Size entry counts as size 1 and gives 0 0.
            int32_t s = i < size.size() ? size[i] : 1;
            encode.push_back(0.0f);
            encode.push_back(static_cast<float>(std::max(s - 1, 0)));
        }
    }
    std::vector<float> decode = dict_float_array(entries, "Decode");
    if (decode.size() != 2 * n) {
        // /Decode defaults to /Range. The sizes differ when /Range is absent or has an odd count,
        // and each output then gets 0 1.
        if (range.size() == 2 * n) {
            decode = range;
        } else {
            decode.clear();
            for (size_t i = 0; i < n; ++i) decode.insert(decode.end(), {0.0f, 1.0f});
        }
    }

    // The table size comes from the file: every product is checked before the stream is trusted.
    uint64_t product = 1;
    for (int32_t v : size)
        if (__builtin_mul_overflow(product, static_cast<uint64_t>(v), &product)) return;
    uint64_t bits;
    // bps * n cannot overflow by itself: it is at most 32 * 256.
    if (__builtin_mul_overflow(product, static_cast<uint64_t>(bps) * n, &bits)) return;
    // Rounds up to whole bytes: three 4-bit samples are 12 bits and need 2 bytes.
    uint64_t needed = bits / 8 + (bits % 8 != 0);
    if (stream.size() < needed) return;

    def.has_function = true;
    def.function_type = 0;
    def.function_inputs = static_cast<int32_t>(m);
    def.function_outputs = static_cast<int32_t>(n);
    def.exponent = 1.0f;
    def.domain = std::move(domain);
    def.range = std::move(range);
    def.c0.clear();
    def.c1.clear();
    def.sample_size = std::move(size);
    def.bits_per_sample = bps;
    def.encode = std::move(encode);
    def.decode = std::move(decode);
    // Only the bytes the table needs are kept; anything after them in the stream is dropped.
    def.samples.assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(needed));
}

// b-bit unsigned value at bit offset `bit`, most significant bit first; false past the end.
bool read_sample(const std::vector<uint8_t>& samples, uint64_t bit, int b, double& out) {
    uint64_t total_bits = static_cast<uint64_t>(samples.size()) * 8;
    // Subtracting from the total, instead of adding b to bit, keeps the test free of overflow for
    // large offsets.
    if (bit > total_bits || total_bits - bit < static_cast<uint64_t>(b)) return false;
    uint64_t v = 0;
    for (int k = 0; k < b; ++k, ++bit) v = (v << 1) | ((samples[bit >> 3] >> (7 - (bit & 7))) & 1u);
    // Dividing by the largest b-bit value maps the sample to 0..1: 4 bits holding 5 give 5/15,
    // about 0.333.
    out = static_cast<double>(v) / (std::ldexp(1.0, b) - 1.0);
    return true;
}

// The bounds are put in order first because std::clamp is undefined when the low bound exceeds the
// high one.
float clamp_to_pair(float y, float a, float b) { return std::clamp(y, std::min(a, b), std::max(a, b)); }

}  // namespace

std::vector<float> dict_float_array(const std::map<std::string, std::string>& entries, const std::string& key) {
    auto it = entries.find(key);
    return it == entries.end() ? std::vector<float>() : parse_float_array(it->second);
}

// The type must be a whole integer. Types other than 0 and 2 fall through and leave def as it was.
void parse_pdf_function(const std::string& dict_text, const std::vector<uint8_t>& stream, int inputs, int outputs,
                        CorColorSpaceDef& def) {
    std::map<std::string, std::string> entries = parse_dict_entries(dict_text);
    if (entries.empty()) return;
    int32_t type;
    if (!entry_int32(entries, "FunctionType", type)) return;
    if (type == 2)
        parse_exponential(entries, outputs, def);
    else if (type == 0)
        parse_sampled(entries, stream, inputs, outputs, def);
}

void load_pdf_function(const std::string& text, CorPdfDocument* doc, int inputs, int outputs, CorColorSpaceDef& def,
                       int depth) {
    if (depth >= kMaxColorSpaceDepth) return;
    std::string t = trim_copy(text);
    if (t.empty()) return;
    int num = 0, gen = 0;
    if (doc && cv_parse_obj_ref(t.c_str(), num, gen) && num > 0) {
        const std::shared_ptr<const CorPdfObject> stored = doc->read_obj_shared(num);
        const CorPdfObject& obj = *stored;
        // An object holding an array of functions (one per output) would otherwise load its
        // first element's dictionary as if it were the whole transform.
        std::string body = trim_copy(obj.body);
        if (!body.empty() && body[0] == '[') return;
        std::string dict = obj.dict.empty() ? extract_first_dict(obj.body) : obj.dict;
        std::vector<uint8_t> stream;
        if (obj.has_stream && !obj.raw.empty()) {
            stream = decode_stream(obj.raw, dict, doc);
            // When decoding yields nothing, the raw bytes are used, and parse_sampled's length
            // check decides whether they suffice.
            if (stream.empty()) stream = obj.raw;
        }
        parse_pdf_function(dict, stream, inputs, outputs, def);
        return;
    }
    // An inline dictionary has no stream. A sampled function needs at least one byte, so only the
    // exponential type can load this way.
    if (t.compare(0, 2, "<<") == 0) parse_pdf_function(t, {}, inputs, outputs, def);
}

// Maps the first component to t in 0..1 through the domain, then blends C0 and C1 or two
// neighbouring samples. Components after the first are ignored.
std::optional<std::vector<float>> evaluate_tint_function(const CorColorSpaceDef& def,
                                                         const std::vector<float>& components) {
    if (!def.has_function || components.empty()) return std::nullopt;
    if (def.function_type != 0 && def.function_type != 2) return std::nullopt;
    if (def.function_outputs <= 0 || def.function_outputs > kMaxFunctionDimension) return std::nullopt;
    const size_t n = static_cast<size_t>(def.function_outputs);

    float x = components[0];
    float t;
    if (def.domain.size() >= 2) {
        float d0 = def.domain[0], d1 = def.domain[1];
        x = std::clamp(x, std::min(d0, d1), std::max(d0, d1));
        // Works for a reversed domain as well: with domain 1 0, x = 0.25 gives 0.75. A domain of
        // almost no width gives 0 instead of a division by nearly zero.
        t = std::fabs(d1 - d0) > 1e-6f ? std::clamp((x - d0) / (d1 - d0), 0.0f, 1.0f) : 0.0f;
    } else {
        t = std::clamp(x, 0.0f, 1.0f);
    }
    // NaN operands or domains would otherwise reach the sample index below.
    if (!std::isfinite(t)) return std::nullopt;

    std::vector<float> out(n);
    if (def.function_type == 2) {
        float g = std::isfinite(def.exponent) && def.exponent != 0.0f ? def.exponent : 1.0f;
        float p = static_cast<float>(std::pow(static_cast<double>(t), static_cast<double>(g)));
        for (size_t i = 0; i < n; ++i) {
            float a = i < def.c0.size() ? def.c0[i] : 0.0f;
            float b = i < def.c1.size() ? def.c1[i] : 1.0f;
            // With C0 0, C1 0.8, exponent 2 and t 0.5, p is 0.25 and y is 0.2.
            float y = a + p * (b - a);
            if (def.range.size() >= 2 * (i + 1)) y = clamp_to_pair(y, def.range[2 * i], def.range[2 * i + 1]);
            out[i] = y;
        }
        return out;
    }

    // parse_sampled also stores functions of several inputs; those end here without a result.
    if (def.function_inputs != 1 || def.sample_size.size() != 1 || def.sample_size[0] < 1 ||
        def.bits_per_sample <= 0 || def.bits_per_sample > 32 || def.samples.empty())
        return std::nullopt;
    const int64_t s = def.sample_size[0];
    float e0 = 0.0f, e1 = static_cast<float>(s - 1);
    if (def.encode.size() >= 2) {
        e0 = def.encode[0];
        e1 = def.encode[1];
    }
    // Position in the table, kept within its indices. Five samples with encode 0 4 and t = 0.3
    // give e = 1.2: samples 1 and 2 are blended with f = 0.2.
    float e = std::clamp(e0 + t * (e1 - e0), 0.0f, static_cast<float>(s - 1));
    if (!std::isfinite(e)) return std::nullopt;
    int64_t i = static_cast<int64_t>(std::floor(e));
    // A float cannot hold every large index: 2147483646 rounds up to 2147483648, so i can still
    // exceed the last sample.
    if (i < 0 || i > s - 1) return std::nullopt;
    float f = e - static_cast<float>(i);
    // The last sample is paired with itself, so nothing is read beyond the table.
    int64_t i1 = std::min<int64_t>(i + 1, s - 1);
    const int b = def.bits_per_sample;
    for (size_t j = 0; j < n; ++j) {
        double lo, hi;
        // The n outputs of one table point lie side by side. With n = 3 and 8 bits, point 2,
        // output 1 is value 7 and starts at bit 56.
        uint64_t bit_lo = (static_cast<uint64_t>(i) * n + j) * static_cast<uint64_t>(b);
        uint64_t bit_hi = (static_cast<uint64_t>(i1) * n + j) * static_cast<uint64_t>(b);
        // One unreadable sample discards the whole result, so a caller does not get a partly
        // filled vector.
        if (!read_sample(def.samples, bit_lo, b, lo) || !read_sample(def.samples, bit_hi, b, hi)) return std::nullopt;
        float s_lo = static_cast<float>(lo), s_hi = static_cast<float>(hi);
        float y = s_lo + f * (s_hi - s_lo);
        // Decoding stretches the 0..1 blend to the output's interval. Clamping to /Range comes
        // after it because the range is in decoded units.
        if (def.decode.size() >= 2 * (j + 1)) y = def.decode[2 * j] + y * (def.decode[2 * j + 1] - def.decode[2 * j]);
        if (def.range.size() >= 2 * (j + 1)) y = clamp_to_pair(y, def.range[2 * j], def.range[2 * j + 1]);
        out[j] = y;
    }
    return out;
}

}  // namespace CorExtract
