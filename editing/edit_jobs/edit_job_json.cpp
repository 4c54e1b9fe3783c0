#include "editing/edit_jobs/edit_job_json.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "document/utf8_text.h"
#include "editing/insert_task_check.h"

namespace Corvane {
namespace {

using nlohmann::json;

// A JSON number (or, where allowed, a boolean as 0 or 1) as a double. Any other type fails with
// the library's own "type must be number, but is ..." error.
double read_number(const json& v, bool allow_bool) {
    if (allow_bool && v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number_integer() && !v.is_number_unsigned()) return static_cast<double>(v.get<int64_t>());
    if (v.is_number_unsigned()) return static_cast<double>(v.get<uint64_t>());
    return v.get<double>();
}

// Narrowing to float without undefined behaviour: values beyond the float range become +-inf,
// which the engines refuse to draw.
float read_float(const json& v, bool allow_bool) {
    const double d = read_number(v, allow_bool);
    if (d > static_cast<double>(FLT_MAX)) return std::numeric_limits<float>::infinity();
    if (d < -static_cast<double>(FLT_MAX)) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Integers are cut to 32 bits; fractions drop toward zero, saturating at the int range.
int read_int(const json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_unsigned()) return static_cast<int>(static_cast<uint32_t>(v.get<uint64_t>()));
    if (v.is_number_integer()) return static_cast<int>(static_cast<uint32_t>(v.get<int64_t>()));
    const double d = std::trunc(v.get<double>());
    if (d >= 2147483647.0) return std::numeric_limits<int>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(d);
}

void read_colour(json colour, int& r, int& g, int& b) {
    // Non-const access: a null or short array reads its missing elements as null, which then fails
    // the number test; a non-array fails with the library's operator[] error.
    r = read_int(colour[0]);
    g = read_int(colour[1]);
    b = read_int(colour[2]);
}

CorInsertTextTask read_text_task(const json& task) {
    CorInsertTextTask t;
    t.text = task.value("text", std::string());
    json rect = task.value("rect", json());
    t.x0 = read_float(rect[0], false);
    t.y0 = read_float(rect[1], false);
    t.x1 = read_float(rect[2], false);
    t.y1 = read_float(rect[3], false);
    order_corners(t.x0, t.y0, t.x1, t.y1);
    t.size = task.contains("size") ? read_float(task["size"], false) : 12.0f;
    read_colour(task.value("color", json()), t.r, t.g, t.b);
    t.bold = task.value("bold", false);
    t.italic = task.value("italic", false);
    t.multiline = task.value("multiline", false);
    t.font_family = task.value("font_family", std::string());
    return t;
}

CorInsertRectTask read_rect_task(json task) {
    CorInsertRectTask t;
    json rect = task["rect"];  // a null task becomes an empty object here
    float pad = 2.0f;
    if (task.is_object() && task.contains("pad")) pad = read_float(task["pad"], true);
    float x0 = read_float(rect[0], true);
    float y0 = read_float(rect[1], true);
    float x1 = read_float(rect[2], true);
    float y1 = read_float(rect[3], true);
    // The pad widens the rectangle as the caller sees it, whichever corners were given.
    order_corners(x0, y0, x1, y1);
    t.x0 = x0 - pad;
    t.y0 = y0 - pad;
    t.x1 = x1 + pad;
    t.y1 = y1 + pad;
    read_colour(task.value("color", json()), t.r, t.g, t.b);
    return t;
}

template <class Task, class Reader>
std::vector<Task> read_task_list(const json& list, Reader read) {
    std::vector<Task> out;
    if (list.is_null()) return out;
    if (list.is_array() || list.is_object()) {
        out.reserve(list.size());
        for (const json& item : list) out.push_back(read(item));
        return out;
    }
    out.push_back(read(list));
    return out;
}

// A job is at most four levels deep (pages, task list, task, rectangle or colour). Deeper input
// is refused while it is parsed: copying or reading a value nested a hundred thousand levels
// recurses once per level and overflows the stack, soonest on a worker thread.
constexpr int kMaxJobNesting = 64;

// Parses the job; `page_keys` receives the member names of a top-level object in the order they
// are written, repeated ones included (the parsed object keeps only the last of each name).
json parse_bounded(const std::string& text, std::vector<std::string>& page_keys) {
    return json::parse(text, [&page_keys](int depth, json::parse_event_t event, json& value) {
        if (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) {
            if (depth >= kMaxJobNesting) {
                throw std::runtime_error("nesting deeper than " + std::to_string(kMaxJobNesting) + " levels");
            }
        }
        // Depth 1 holds only the members of a top-level object: the array that could also be
        // there has no member names.
        if (event == json::parse_event_t::key && depth == 1) page_keys.push_back(value.get<std::string>());
        return true;
    });
}

// A page key is a whole decimal integer, with a minus sign for the negative page numbers that
// the engines then refuse as out of range.
int page_of_key(const std::string& key) {
    const size_t first = !key.empty() && key[0] == '-' ? 1 : 0;
    if (first == key.size() || key.find_first_not_of("0123456789", first) != std::string::npos) {
        throw std::runtime_error("page key '" + key + "' is not a whole decimal number");
    }
    long long value = 0;
    for (size_t i = first; i < key.size(); ++i) {
        value = value * 10 + (key[i] - '0');
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) {
            throw std::runtime_error("page key '" + key + "' is out of range");
        }
    }
    if (first) value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
        throw std::runtime_error("page key '" + key + "' is out of range");
    }
    return static_cast<int>(value);
}

template <class Task, class Reader>
std::map<int, std::vector<Task>> parse_job(const std::string& text, Reader read) {
    std::map<int, std::vector<Task>> tasks;
    try {
        std::vector<std::string> page_keys;
        const json root = parse_bounded(text, page_keys);
        if (root.is_null()) return tasks;
        if (root.is_array()) {
            int page = 0;
            for (const json& list : root) tasks[page++] = read_task_list<Task>(list, read);
        } else if (root.is_object()) {
            std::map<int, const std::string*> named;
            for (const std::string& key : page_keys) {
                const int page = page_of_key(key);
                const auto [earlier, first_time] = named.emplace(page, &key);
                if (!first_time) {
                    throw std::runtime_error("page keys '" + *earlier->second + "' and '" + key + "' both name page " +
                                             std::to_string(page));
                }
                tasks[page] = read_task_list<Task>(root.at(key), read);
            }
        } else {
            throw std::runtime_error(std::string("the job is a ") + root.type_name() +
                                     ", not an object of page numbers or an array of pages");
        }
    } catch (const std::exception& e) {
        // The cause may quote the caller's bytes, which need not be UTF-8.
        throw std::runtime_error("JSON parse error: " + CorExtract::utf8_with_escapes(e.what()));
    }
    return tasks;
}

}  // namespace

InsertTextTaskMap parse_text_job_json(const std::string& json_text) {
    return parse_job<CorInsertTextTask>(json_text, [](const json& t) { return read_text_task(t); });
}

InsertRectTaskMap parse_rect_job_json(const std::string& json_text) {
    return parse_job<CorInsertRectTask>(json_text, [](const json& t) { return read_rect_task(t); });
}

}  // namespace Corvane
