// Replays a seed corpus through LLVMFuzzerTestOneInput, then a bounded number of deterministic
// mutations of those seeds. Lets the harnesses run under gcc's sanitizers in CI, where libFuzzer
// is not available; with clang the same harness files link against -fsanitize=fuzzer instead.
// With CORVANE_REPLAY_INPUT set to a path, each input is written there before it runs, so that the
// input a harness aborts on is left in that file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static std::vector<uint8_t> mutate(std::vector<uint8_t> in, std::mt19937_64& rng) {
    const char* tokens[] = {"obj", "endobj", "stream\n", "endstream", "xref\n", "trailer", "<<", ">>", "[", "]",
                            "/Length 999999999", "/Prev 0", "/Filter /FlateDecode", "0 0 R", "-2147483649",
                            "/W [1 2 1]", "/Predictor 15", "/Columns 99999", "(", ")", "\\", "/Kids [1 0 R]"};
    int rounds = 1 + static_cast<int>(rng() % 8);
    for (int r = 0; r < rounds; ++r) {
        size_t pos = in.empty() ? 0 : rng() % (in.size() + 1);
        switch (rng() % 6) {
            case 0:  // flip a byte
                if (!in.empty()) in[pos % in.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:  // random byte
                if (!in.empty()) in[pos % in.size()] = static_cast<uint8_t>(rng());
                break;
            case 2: {  // delete a span
                if (in.empty()) break;
                size_t start = pos % in.size();
                size_t len = std::min<size_t>(in.size() - start, 1 + rng() % 64);
                in.erase(in.begin() + static_cast<long>(start), in.begin() + static_cast<long>(start + len));
                break;
            }
            case 3: {  // insert a PDF token
                const char* t = tokens[rng() % (sizeof(tokens) / sizeof(tokens[0]))];
                in.insert(in.begin() + static_cast<long>(pos), t, t + std::char_traits<char>::length(t));
                break;
            }
            case 4: {  // duplicate a span
                if (in.empty()) break;
                size_t start = pos % in.size();
                size_t len = std::min<size_t>(in.size() - start, 1 + rng() % 256);
                std::vector<uint8_t> span(in.begin() + static_cast<long>(start), in.begin() + static_cast<long>(start + len));
                size_t at = rng() % (in.size() + 1);
                in.insert(in.begin() + static_cast<long>(at), span.begin(), span.end());
                break;
            }
            default:  // truncate
                if (!in.empty()) in.resize(pos % in.size());
                break;
        }
    }
    return in;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SEED_DIR_OR_FILE [MUTATIONS]\n", argv[0]);
        return 2;
    }
    long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000;
    std::vector<std::vector<uint8_t>> seeds;
    std::filesystem::path root(argv[1]);
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(root)) {
        for (auto& e : std::filesystem::recursive_directory_iterator(root))
            if (e.is_regular_file()) files.push_back(e.path());
    } else if (std::filesystem::exists(root)) {
        files.push_back(root);
    }
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (seeds.empty()) seeds.emplace_back();
    const char* keep = std::getenv("CORVANE_REPLAY_INPUT");
    auto run = [keep](const std::vector<uint8_t>& input) {
        if (keep) {
            std::ofstream out(keep, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    };
    for (auto& s : seeds) run(s);
    std::mt19937_64 rng(0x5eed);
    for (long i = 0; i < mutations; ++i) run(mutate(seeds[static_cast<size_t>(i) % seeds.size()], rng));
    std::printf("%zu seeds, %ld mutations: no crash\n", seeds.size(), mutations);
    return 0;
}
