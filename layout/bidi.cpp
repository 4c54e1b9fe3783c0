/*
 * Splits text into fragments of one embedding level and one script, after the Unicode
 * bidirectional algorithm. cv_bidi_fragment_text gives each code point a class, settles the base
 * direction, then takes each paragraph through the explicit, weak, bracket, neutral and implicit
 * passes. These share two parallel arrays, classes and levels, and rewrite them in place, so each
 * pass depends on what the one before left there and their order is fixed. The weak and neutral
 * passes are state machines driven by tables of Cell. Runs of equal level then go to
 * split_run_by_script, which calls the callback in text order.
 */
#include "layout/bidi.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "layout/bidi_script_guess_generated.h"
#include "layout/ucdn.h"

namespace {

// Internal class for each ucdn bidi class. Isolates are not supported: LRI and RLI open
// embeddings, FSI and PDI are plain neutrals.
const uint8_t kClassFromUcdn[] = {
    CV_BIDI_L,   CV_BIDI_LRE, CV_BIDI_LRO, CV_BIDI_R,  CV_BIDI_AL, CV_BIDI_RLE, CV_BIDI_RLO, CV_BIDI_PDF,
    CV_BIDI_EN,  CV_BIDI_ES,  CV_BIDI_ET,  CV_BIDI_AN, CV_BIDI_CS, CV_BIDI_NSM, CV_BIDI_BN,  CV_BIDI_B,
    CV_BIDI_S,   CV_BIDI_WS,  CV_BIDI_ON,  CV_BIDI_LRE, CV_BIDI_RLE, CV_BIDI_ON, CV_BIDI_ON,
};

bool odd(int level) { return (level & 1) != 0; }
// Even levels read left to right, odd ones right to left.
int embedding_direction(int level) { return odd(level) ? CV_BIDI_R : CV_BIDI_L; }
// The least level above the given one with the wanted parity: greater_even makes 2 of both 0 and
// 1, greater_odd makes 1 of 0 and 3 of 1.
int greater_even(int level) { return odd(level) ? level + 1 : level + 2; }
int greater_odd(int level) { return odd(level) ? level + 2 : level + 1; }

// Both markers lie outside the class values, so a cell can hold either a class or a marker.
constexpr int8_t X = -1;  // no action
constexpr int8_t E = 99;  // neutrals: the embedding direction of the level before

// One step of a state machine. A deferred run is a row of codes whose class depends on what
// follows. The order of use matters: the run before the current code is settled first, then the
// current code gets its class, then it may start or extend a run. So one cell can close a run and
// open the next.
struct Cell {
    uint8_t next;
    int8_t run;  // class for the deferred run, which then ends
    int8_t cur;  // class for the current code
    bool add;    // the current code joins the deferred run
};

// ---- Weak types (W1-W7) --------------------------------------------------------------

enum WeakState : uint8_t { xa, xr, xl, ao, ro, lo, rt, lt, cn, ra, re, la, le, ac, rc, rs, lc, ls, ret, let };

// Class values double as column numbers in both tables, so they must keep the order of the column
// comments: ON 0, L 1, R 2, AN 3, EN 4, then AL, NSM, CS, ES and ET up to 9.
constexpr int8_t ON = CV_BIDI_ON, L = CV_BIDI_L, R = CV_BIDI_R, AN = CV_BIDI_AN, EN = CV_BIDI_EN;

// Columns: ON L R AN EN AL NSM CS ES ET.
const Cell kWeak[20][10] = {
    /* xa */ {{ao, X, X, 0}, {xl, X, X, 0}, {xr, X, X, 0}, {cn, X, X, 0}, {cn, X, AN, 0}, {xa, X, R, 0}, {xa, X, R, 0}, {ao, X, ON, 0}, {ao, X, ON, 0}, {ao, X, ON, 0}},
    /* xr */ {{ro, X, X, 0}, {xl, X, X, 0}, {xr, X, X, 0}, {ra, X, X, 0}, {re, X, EN, 0}, {xa, X, R, 0}, {xr, X, R, 0}, {ro, X, ON, 0}, {ro, X, ON, 0}, {rt, X, X, 1}},
    /* xl */ {{lo, X, X, 0}, {xl, X, X, 0}, {xr, X, X, 0}, {la, X, X, 0}, {le, X, L, 0}, {xa, X, R, 0}, {xl, X, L, 0}, {lo, X, ON, 0}, {lo, X, ON, 0}, {lt, X, X, 1}},
    /* ao */ {{ao, X, X, 0}, {xl, X, X, 0}, {xr, X, X, 0}, {cn, X, X, 0}, {cn, X, AN, 0}, {xa, X, R, 0}, {ao, X, ON, 0}, {ao, X, ON, 0}, {ao, X, ON, 0}, {ao, X, ON, 0}},
    /* ro */ {{ro, X, X, 0}, {xl, X, X, 0}, {xr, X, X, 0}, {ra, X, X, 0}, {re, X, EN, 0}, {xa, X, R, 0}, {ro, X, ON, 0}, {ro, X, ON, 0}, {ro, X, ON, 0}, {rt, X, X, 1}},
    /* lo */ {{lo, X, X, 0}, {xl, X, X, 0}, {xr, X, X, 0}, {la, X, X, 0}, {le, X, L, 0}, {xa, X, R, 0}, {lo, X, ON, 0}, {lo, X, ON, 0}, {lo, X, ON, 0}, {lt, X, X, 1}},
    /* rt */ {{ro, ON, X, 0}, {xl, ON, X, 0}, {xr, ON, X, 0}, {ra, ON, X, 0}, {re, EN, EN, 0}, {xa, ON, R, 0}, {rt, X, X, 1}, {ro, ON, ON, 0}, {ro, ON, ON, 0}, {rt, X, X, 1}},
    /* lt */ {{lo, ON, X, 0}, {xl, ON, X, 0}, {xr, ON, X, 0}, {la, ON, X, 0}, {le, L, L, 0}, {xa, ON, R, 0}, {lt, X, X, 1}, {lo, ON, ON, 0}, {lo, ON, ON, 0}, {lt, X, X, 1}},
    /* cn */ {{ao, X, X, 0}, {xl, X, X, 0}, {xr, X, X, 0}, {cn, X, X, 0}, {cn, X, AN, 0}, {xa, X, R, 0}, {cn, X, AN, 0}, {ac, X, X, 1}, {ao, X, ON, 0}, {ao, X, ON, 0}},
    /* ra */ {{ro, X, X, 0}, {xl, X, X, 0}, {xr, X, X, 0}, {ra, X, X, 0}, {re, X, EN, 0}, {xa, X, R, 0}, {ra, X, AN, 0}, {rc, X, X, 1}, {ro, X, ON, 0}, {rt, X, X, 1}},
    /* re */ {{ro, X, X, 0}, {xl, X, X, 0}, {xr, X, X, 0}, {ra, X, X, 0}, {re, X, EN, 0}, {xa, X, R, 0}, {re, X, EN, 0}, {rs, X, X, 1}, {rs, X, X, 1}, {ret, X, EN, 0}},
    /* la */ {{lo, X, X, 0}, {xl, X, X, 0}, {xr, X, X, 0}, {la, X, X, 0}, {le, X, L, 0}, {xa, X, R, 0}, {la, X, AN, 0}, {lc, X, X, 1}, {lo, X, ON, 0}, {lt, X, X, 1}},
    /* le */ {{lo, X, X, 0}, {xl, X, X, 0}, {xr, X, X, 0}, {la, X, X, 0}, {le, X, L, 0}, {xa, X, R, 0}, {le, X, L, 0}, {ls, X, X, 1}, {ls, X, X, 1}, {let, X, L, 0}},
    /* ac */ {{ao, ON, X, 0}, {xl, ON, X, 0}, {xr, ON, X, 0}, {cn, AN, X, 0}, {cn, AN, AN, 0}, {xa, ON, R, 0}, {ao, ON, ON, 0}, {ao, ON, ON, 0}, {ao, ON, ON, 0}, {ao, ON, ON, 0}},
    /* rc */ {{ro, ON, X, 0}, {xl, ON, X, 0}, {xr, ON, X, 0}, {ra, AN, X, 0}, {re, ON, EN, 0}, {xa, ON, R, 0}, {ro, ON, ON, 0}, {ro, ON, ON, 0}, {ro, ON, ON, 0}, {rt, ON, X, 1}},
    /* rs */ {{ro, ON, X, 0}, {xl, ON, X, 0}, {xr, ON, X, 0}, {ra, ON, X, 0}, {re, EN, EN, 0}, {xa, ON, R, 0}, {ro, ON, ON, 0}, {ro, ON, ON, 0}, {ro, ON, ON, 0}, {rt, ON, X, 1}},
    /* lc */ {{lo, ON, X, 0}, {xl, ON, X, 0}, {xr, ON, X, 0}, {la, AN, X, 0}, {le, ON, L, 0}, {xa, ON, R, 0}, {lo, ON, ON, 0}, {lo, ON, ON, 0}, {lo, ON, ON, 0}, {lt, ON, X, 1}},
    /* ls */ {{lo, ON, X, 0}, {xl, ON, X, 0}, {xr, ON, X, 0}, {la, ON, X, 0}, {le, L, L, 0}, {xa, ON, R, 0}, {lo, ON, ON, 0}, {lo, ON, ON, 0}, {lo, ON, ON, 0}, {lt, ON, X, 1}},
    /* ret */ {{ro, X, X, 0}, {xl, X, X, 0}, {xr, X, X, 0}, {ra, X, X, 0}, {re, X, EN, 0}, {xa, X, R, 0}, {ret, X, EN, 0}, {ro, X, ON, 0}, {ro, X, ON, 0}, {ret, X, EN, 0}},
    /* let */ {{lo, X, X, 0}, {xl, X, X, 0}, {xr, X, X, 0}, {la, X, X, 0}, {le, X, L, 0}, {xa, X, R, 0}, {let, X, L, 0}, {lo, X, ON, 0}, {lo, X, ON, 0}, {let, X, L, 0}},
};

// ---- Neutral types (N1-N2) -----------------------------------------------------------

enum NeutralState : uint8_t { nr, nl, rn, ln, na_, nna };

// Columns: ON L R AN EN. The weak rules leave EN only where the last strong type was R (W7),
// so an EN met after an L can only follow a bracket that N0 made L: it stays a number and,
// for the neutrals around it, counts as R.
const Cell kNeutral[6][5] = {
    /* r  */ {{rn, X, X, 1}, {nl, X, X, 0}, {nr, X, X, 0}, {nr, X, X, 0}, {nr, X, X, 0}},
    /* l  */ {{ln, X, X, 1}, {nl, X, X, 0}, {nr, X, X, 0}, {na_, X, X, 0}, {nr, X, X, 0}},
    /* rn */ {{rn, X, X, 1}, {nl, E, X, 0}, {nr, R, X, 0}, {nr, R, X, 0}, {nr, R, X, 0}},
    /* ln */ {{ln, X, X, 1}, {nl, L, X, 0}, {nr, E, X, 0}, {na_, E, X, 0}, {nr, E, X, 0}},
    /* a  */ {{nna, X, X, 1}, {nl, X, X, 0}, {nr, X, X, 0}, {na_, X, X, 0}, {nr, X, X, 0}},
    /* na */ {{nna, X, X, 1}, {nl, E, X, 0}, {nr, R, X, 0}, {na_, R, X, 0}, {nr, R, X, 0}},
};

// Writes cls over the count entries just before end, which is itself left out. This works only if
// the run has no gaps and count is at most end; the passes therefore count BN codes that fall
// inside a run, and those get the class too.
void set_run(uint8_t* classes, size_t end, size_t count, int cls) {
    for (size_t k = end - count; k < end; ++k) classes[k] = static_cast<uint8_t>(cls);
}

// Codes of these scripts start no fragment of their own; they stay with the script around them.
bool is_neutral_script(int script) {
    return script == UCDN_SCRIPT_COMMON || script == UCDN_SCRIPT_INHERITED || script == UCDN_SCRIPT_UNKNOWN;
}

// An ASCII quotation mark in mixed-direction text opens an embedding in the direction of the
// first strong character it quotes, and its partner closes it, so quoted text keeps its marks.
void embed_quotations(const uint32_t* text, uint8_t* classes, size_t n) {
    // European digits count as left-to-right here, Arabic numbers for neither side. Text with only
    // one direction keeps its quotation marks as plain neutrals.
    bool has_ltr = false, has_rtl = false;
    for (size_t i = 0; i < n; ++i) {
        has_ltr |= classes[i] == CV_BIDI_L || classes[i] == CV_BIDI_EN;
        has_rtl |= classes[i] == CV_BIDI_R || classes[i] == CV_BIDI_AL;
    }
    if (!has_ltr || !has_rtl) return;
    bool open = false, embedded = false;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] != 0x22) continue;
        if (open) {
            // A PDF is written only if the opening mark really opened an embedding; otherwise it
            // could close one that the text itself had opened.
            if (embedded) classes[i] = CV_BIDI_PDF;
            open = false;
            continue;
        }
        open = true;
        embedded = false;
        // Looks ahead up to the next quotation mark, or the end of the text if there is none. The
        // first strong class or digit decides; an LRE or RLE found first ends the search and
        // leaves the mark as it was. Other classes are passed over. With Hebrew before it, a
        // quoted Latin word gets LRE on its first mark and PDF on its second.
        for (size_t j = i + 1; j < n && text[j] != 0x22; ++j) {
            const uint8_t c = classes[j];
            if (c == CV_BIDI_L || c == CV_BIDI_EN) {
                classes[i] = CV_BIDI_LRE;
                embedded = true;
            } else if (c == CV_BIDI_R || c == CV_BIDI_AL) {
                classes[i] = CV_BIDI_RLE;
                embedded = true;
            } else if (c != CV_BIDI_LRE && c != CV_BIDI_RLE) {
                continue;
            }
            break;
        }
    }
}

}  // namespace

extern "C" {

// Returns the length of the first paragraph, its separator included, or the whole length if there
// is none. The separator becomes BN so that the later passes treat it as removed. For a length
// above zero the result is at least 1, which keeps the caller's loop moving.
size_t cv_bidi_resolve_paragraphs(uint8_t* classes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (classes[i] == CV_BIDI_B) {
            classes[i] = CV_BIDI_BN;
            return i + 1;
        }
    }
    return length;
}

// Recursion depth is bounded: every nested call raises the level, which stops at 125.
size_t cv_bidi_resolve_explicit(int level, int override_class, uint8_t* classes, int* levels, size_t length,
                                int nesting) {
    // One call handles one embedding and returns how many codes it used. Within the call, nesting
    // above start_nesting counts the openings that were refused because their level would be too
    // high.
    const int start_nesting = nesting;
    size_t i = 0;
    for (; i < length; ++i) {
        const int cls = classes[i];
        if (cls == CV_BIDI_LRE || cls == CV_BIDI_LRO || cls == CV_BIDI_RLE || cls == CV_BIDI_RLO) {
            const bool ltr = cls == CV_BIDI_LRE || cls == CV_BIDI_LRO;
            const int next = ltr ? greater_even(level) : greater_odd(level);
            classes[i] = CV_BIDI_BN;
            if (next <= CV_BIDI_MAX_LEVEL) {
                levels[i] = next;
                // ON stands for no override; the codes inside then keep their own classes.
                const int inner_override = cls == CV_BIDI_LRO ? CV_BIDI_L : cls == CV_BIDI_RLO ? CV_BIDI_R : CV_BIDI_ON;
                // The count returned includes the closing PDF, so i lands on that PDF and the loop
                // steps past it. For a, LRE, b, PDF, c the inner call starts at b and returns 2, i
                // goes from 1 to 3, and c is read next at the outer level.
                i += cv_bidi_resolve_explicit(next, inner_override, classes + i + 1, levels + i + 1, length - i - 1,
                                              nesting + 1);
            } else {
                levels[i] = level;
                ++nesting;  // overflowed: its PDF must close nothing
            }
            continue;
        }
        if (cls == CV_BIDI_PDF) {
            classes[i] = CV_BIDI_BN;
            levels[i] = level;
            // A PDF with nothing open is dropped. Only the outermost call can get here with
            // nesting at 0.
            if (nesting == 0) continue;
            if (nesting > start_nesting) {
                --nesting;
                continue;
            }
            return i + 1;
        }
        levels[i] = level;
        if (override_class != CV_BIDI_ON && cls != CV_BIDI_BN) classes[i] = static_cast<uint8_t>(override_class);
    }
    return i;
}

// Leaves numbers, separators, terminators, marks and Arabic letters as ON, L, R, AN or EN by the
// rules W1 to W7. The start state acts as if a strong character of the base direction stood before
// the paragraph.
void cv_bidi_resolve_weak(cv_context_s*, int base_level, uint8_t* classes, int* levels, size_t length) {
    int state = odd(base_level) ? xr : xl;
    int level = base_level;
    size_t run = 0;
    for (size_t i = 0; i < length; ++i) {
        int cls = classes[i];
        if (cls == CV_BIDI_BN) {
            levels[i] = level;
            // A removed code at the very end of an embedded stretch stands for the end of that
            // level and becomes strong in its direction. At the base level it stays BN.
            if (i + 1 == length) {
                if (level == base_level) {
                    if (run) ++run;
                    continue;
                }
                cls = embedding_direction(level);
            } else if (classes[i + 1] != CV_BIDI_BN && levels[i + 1] != level) {
                const int next_level = levels[i + 1];
                levels[i] = level > next_level ? level : next_level;
                cls = embedding_direction(levels[i]);
                level = next_level;
            } else {
                // A BN inside a deferred run is counted, or the run's start could not be found by
                // counting back from its end.
                if (run) ++run;
                continue;
            }
            classes[i] = static_cast<uint8_t>(cls);
        }
        int column = cls;
        if (cls > CV_BIDI_BN) {
            std::fprintf(stderr, "error: pcls[%zu] > BN (%d)\n", i, cls);
            column = CV_BIDI_ON;  // kept as it is, resolved like a neutral
        }
        // For a, 1, +, 2 the 1 becomes L and the state le; the plus is deferred in ls; the 2 then
        // makes the plus and itself L. After an R instead of the a, the same cells in re and rs
        // keep all three as EN.
        const Cell& cell = kWeak[state][column];
        if (cell.run != X) {
            set_run(classes, i, run, cell.run);
            run = 0;
        }
        if (cell.cur != X) classes[i] = static_cast<uint8_t>(cell.cur);
        if (cell.add) ++run;
        state = cell.next;
    }
    // A run still open at the end is settled as if a strong character of the current level's
    // direction followed: a lone terminator after a letter becomes ON.
    if (run) {
        const Cell& cell = kWeak[state][embedding_direction(level)];
        if (cell.run != X) set_run(classes, length, run, cell.run);
    }
}

// Gives both brackets of a pair one direction (rule N0). It has to come after the weak pass, which
// settles the numbers inside, and before the neutral pass, which then takes the resolved brackets
// as strong characters.
void cv_bidi_resolve_brackets(int base_level, const uint32_t* text, uint8_t* classes, const int* levels,
                              size_t length) {
    // Without isolates every level run is its own isolating run sequence; BN codes are not part
    // of any run (they were removed by X9), except those the weak pass turned into the strong
    // class of a level boundary, which stand where sos and eos would.
    std::vector<size_t> run;
    std::vector<std::pair<size_t, size_t>> pairs;  // positions in `run`
    struct Opener {
        uint32_t closer;
        size_t at;
    };
    std::vector<Opener> openers;
    constexpr size_t kMaxOpeners = 63;  // BD16's stack depth

    // These angle brackets are canonically equivalent to U+3008 and U+3009, so an opener of one
    // kind must match a closer of the other.
    const auto canonical = [](uint32_t c) -> uint32_t {
        if (c == 0x2329) return 0x3008;
        if (c == 0x232A) return 0x3009;
        return c;
    };
    // Numbers count as R here; -1 means the code gives no direction.
    const auto strong = [](int cls) -> int {
        if (cls == CV_BIDI_L) return CV_BIDI_L;
        if (cls == CV_BIDI_R || cls == CV_BIDI_AL || cls == CV_BIDI_EN || cls == CV_BIDI_AN) return CV_BIDI_R;
        return -1;
    };

    const auto resolve_run = [&](int level, int sos) {
        pairs.clear();
        openers.clear();
        for (size_t k = 0; k < run.size(); ++k) {
            const size_t i = run[k];
            // A bracket that an override has already made L or R takes no part in the pairing.
            if (classes[i] != CV_BIDI_ON) continue;
            const int type = ucdn_paired_bracket_type(text[i]);
            if (type == UCDN_BIDI_PAIRED_BRACKET_TYPE_OPEN) {
                // With the stack full the search for pairs ends, but the pairs found so far are
                // still resolved.
                if (openers.size() == kMaxOpeners) break;
                openers.push_back({canonical(ucdn_paired_bracket(text[i])), k});
            } else if (type == UCDN_BIDI_PAIRED_BRACKET_TYPE_CLOSE) {
                const uint32_t c = canonical(text[i]);
                // The innermost matching opener wins, and the unmatched ones above it are dropped
                // with it: in ( [ ) the square bracket is forgotten and the round ones pair. A
                // closer without a match changes nothing.
                for (size_t o = openers.size(); o-- > 0;) {
                    if (openers[o].closer != c) continue;
                    pairs.emplace_back(openers[o].at, k);
                    openers.resize(o);
                    break;
                }
            }
        }
        if (pairs.empty()) return;
        // Pairs were found in the order of their closers, inner before outer. They must be
        // resolved by opener, since the class given to an outer bracket is context for the pairs
        // inside it.
        std::sort(pairs.begin(), pairs.end());
        const int e = embedding_direction(level);
        for (const auto& [open, close] : pairs) {
            bool same = false, opposite = false;
            // One strong code in the embedding direction settles the pair, so the scan can stop
            // there; an opposite one cannot, as a matching one may still follow.
            for (size_t k = open + 1; k < close && !same; ++k) {
                const int s = strong(classes[run[k]]);
                same |= s == e;
                opposite |= s >= 0 && s != e;
            }
            int to;
            if (same) {
                to = e;
            } else if (opposite) {
                // Only the opposite direction was found inside, so the text before the opener
                // decides, or sos if nothing strong precedes. At level 1, Latin in brackets after
                // Hebrew gives R brackets, but after a Latin word it gives L ones.
                int before = sos;
                for (size_t k = open; k-- > 0;) {
                    const int s = strong(classes[run[k]]);
                    if (s >= 0) {
                        before = s;
                        break;
                    }
                }
                to = before != e ? before : e;
            } else {
                // Nothing strong inside: the brackets stay ON and are resolved with the other
                // neutrals.
                continue;
            }
            for (const size_t k : {open, close}) {
                classes[run[k]] = static_cast<uint8_t>(to);
                // Marks that followed the bracket took its old class under W1; they follow it again.
                for (size_t m = k + 1; m < run.size(); ++m) {
                    // The original class is looked up from the text, because the weak pass has
                    // already overwritten the NSM in classes.
                    if (ucdn_get_bidi_class(text[run[m]]) != UCDN_BIDI_CLASS_NSM) break;
                    classes[run[m]] = static_cast<uint8_t>(to);
                }
            }
        }
    };

    int prev_level = base_level;
    for (size_t i = 0; i < length;) {
        if (classes[i] == CV_BIDI_BN) {
            ++i;
            continue;
        }
        const int level = levels[i];
        run.clear();
        size_t j = i;
        for (; j < length; ++j) {
            if (classes[j] == CV_BIDI_BN) continue;
            // BN codes are skipped before the level is compared, so a run goes on across them.
            if (levels[j] != level) break;
            run.push_back(j);
        }
        // The direction assumed before the run comes from the higher of the two adjoining levels:
        // going from level 0 to 1 gives R, and so does going back from 1 to 0.
        resolve_run(level, embedding_direction(prev_level > level ? prev_level : level));
        prev_level = level;
        i = j;
    }
}

// Gives each stretch of neutrals the direction of its two sides if they agree, else the embedding
// direction (N1, N2). Numbers count as R for this.
void cv_bidi_resolve_neutrals(int base_level, uint8_t* classes, const int* levels, size_t length) {
    int state = odd(base_level) ? nr : nl;
    size_t run = 0;
    for (size_t i = 0; i < length; ++i) {
        const int cls = classes[i];
        if (cls == CV_BIDI_BN) {
            if (run) ++run;
            continue;
        }
        const int column = cls <= CV_BIDI_EN ? cls : CV_BIDI_ON;
        const Cell& cell = kNeutral[state][column];
        if (cell.run != X && run > 0) {
            // Position i - 1 is the last code of the run itself, so E takes the level of the
            // neutrals, not of the code that ended them. At level 0, neutrals between R and L
            // become L, between R and R they become R.
            set_run(classes, i, run, cell.run == E ? embedding_direction(levels[i - 1]) : cell.run);
            run = 0;
        }
        if (cell.cur != X) classes[i] = static_cast<uint8_t>(cell.cur);
        if (cell.add) ++run;
        state = cell.next;
    }
    if (run) {
        // The end of the paragraph acts as a strong character of the last code's level, so
        // neutrals after an R at level 0 meet an L there and become L.
        const int e = embedding_direction(levels[length - 1]);
        const Cell& cell = kNeutral[state][e];
        if (cell.run != X) set_run(classes, length, run, cell.run == E ? e : cell.run);
    }
}

void cv_bidi_resolve_implicit(const uint8_t* classes, int* levels, size_t length) {
    // Added to the level, by class. Numbers end up on an even level either way, from 0 to 2 or
    // from 1 to 2, so their digits read left to right inside right-to-left text.
    static const int kEven[] = {0, 0, 1, 2, 2};  // ON L R AN EN
    static const int kOdd[] = {0, 1, 0, 1, 1};
    for (size_t i = 0; i < length; ++i) {
        const int cls = classes[i];
        if (cls > CV_BIDI_EN) continue;
        levels[i] += odd(levels[i]) ? kOdd[cls] : kEven[cls];
    }
}

// Walks backwards and returns separators, with the whitespace before them or at the end of the
// text, to the base level (L1). It needs classes that still hold S, B and WS, which the neutral
// pass may have overwritten. For a letter, WS, S, WS the last three go to base_level and the
// letter stops the reset.
void cv_bidi_resolve_whitespace(int base_level, const uint8_t* classes, int* levels, size_t length) {
    bool trailing = true;
    for (size_t i = length; i-- > 0;) {
        const int cls = classes[i];
        if (cls == CV_BIDI_S || cls == CV_BIDI_B) {
            levels[i] = base_level;
            trailing = true;
        } else if (cls == CV_BIDI_WS || cls == CV_BIDI_BN || cls >= CV_BIDI_RLO) {
            if (trailing) levels[i] = base_level;
        } else {
            trailing = false;
        }
    }
}

// Neutral codes stay with the script before them, and those at the start join the first real
// script, so a Latin letter, a space and a Greek letter give two fragments, the space in the
// first. The fragments cover the run without gaps.
void split_run_by_script(const uint32_t* run, size_t length, int level, void* arg, cv_bidi_fragment_fn* callback) {
    int current = -1;  // no real script yet
    int guess = -1;
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        const int script = ucdn_get_script(run[i]);
        if (is_neutral_script(script)) {
            // The limit keeps the index within one entry for each 256-code block of the first
            // plane. The guess is used only if the whole run has no real script.
            if (guess < 0 && run[i] <= 0xFFFF) guess = CorExtract::ucd_tables::script_guess_by_block[run[i] >> 8];
            continue;
        }
        if (script == current) continue;
        if (current >= 0) {
            callback(run + start, i - start, level, current, arg);
            start = i;
            guess = -1;
        }
        current = script;
    }
    int script = current >= 0 ? current : guess >= 0 ? guess : UCDN_SCRIPT_COMMON;
    callback(run + start, length - start, level, script, arg);
}

void cv_bidi_fragment_text(cv_context_s* ctx, const uint32_t* text, size_t length, cv_bidi_direction* direction,
                           cv_bidi_fragment_fn* callback, void* arg, int flags) {
    // With nothing to do, the callback is not called and *direction is left as it was; the same
    // holds if an allocation below fails.
    if (!callback || !text || length == 0) return;
    std::unique_ptr<int[]> levels(new (std::nothrow) int[length]);
    std::unique_ptr<uint8_t[]> classes(new (std::nothrow) uint8_t[length]);
    if (!levels || !classes) return;

    const bool keep_separators = (flags & CV_BIDI_FLAG_KEEP_SEPARATORS) != 0;
    for (size_t i = 0; i < length; ++i) {
        const int ucdn_class = ucdn_get_bidi_class(text[i]);
        uint8_t cls = kClassFromUcdn[ucdn_class];
        if (!keep_separators && (cls == CV_BIDI_S || cls == CV_BIDI_WS)) cls = CV_BIDI_ON;
        classes[i] = cls;
        levels[i] = 0;
    }

    int base = 0;
    // A direction of 0 or 1 is taken as given. With any other value the first L, R or AL in the
    // whole text decides, 0 if there is none, and the result is written back. It then holds for
    // all paragraphs.
    if (direction && (*direction == 0 || *direction == 1)) {
        base = *direction;
    } else {
        for (size_t i = 0; i < length; ++i) {
            const uint8_t c = classes[i];
            if (c == CV_BIDI_L) break;
            if (c == CV_BIDI_R || c == CV_BIDI_AL) {
                base = 1;
                break;
            }
        }
        if (direction) *direction = base;
    }

    // A tab becomes strong in the base direction, so the text on its two sides is ordered apart.
    // This must follow the search for the base, which would otherwise be decided by a tab, and it
    // makes tabs count as strong in embed_quotations.
    for (size_t i = 0; i < length; ++i)
        if (text[i] == 0x09) classes[i] = base ? CV_BIDI_R : CV_BIDI_L;
    embed_quotations(text, classes.get(), length);

    // Each paragraph starts again at the base level with nothing nested, so an embedding left open
    // ends with its paragraph.
    for (size_t pos = 0; pos < length;) {
        const size_t n = cv_bidi_resolve_paragraphs(classes.get() + pos, length - pos);
        uint8_t* cls = classes.get() + pos;
        int* lev = levels.get() + pos;
        cv_bidi_resolve_explicit(base, CV_BIDI_ON, cls, lev, n, 0);
        cv_bidi_resolve_weak(ctx, base, cls, lev, n);
        cv_bidi_resolve_brackets(base, text + pos, cls, lev, n);
        cv_bidi_resolve_neutrals(base, cls, lev, n);
        cv_bidi_resolve_implicit(cls, lev, n);
        pos += n;
    }

    size_t start = 0;
    // Going one past the end lets the same branch report the last run; i == length is tested first
    // so that levels is not read there.
    for (size_t i = 1; i <= length; ++i) {
        if (i == length || levels[i] != levels[start]) {
            split_run_by_script(text + start, i - start, levels[start], arg, callback);
            start = i;
        }
    }
}

}  // extern "C"
