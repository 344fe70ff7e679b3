// The batch pipeline fed as standard input feeds it, against one reader
// (source_pipeline_check.hpp): the texts the issue of held-back answers
// showed, then generated texts whose tokens, line ends, refusals and read
// failures fall anywhere, each read in many ways, on one to three threads
// and with blocks of every size; then records of every shape against each
// line read alone.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "check.hpp"
#include "records_check.hpp"
#include "source_pipeline_check.hpp"

namespace {

// A text of questions: numbers of several forms, runs of signed numbers
// with no white space between them, every kind of white space, and now
// and then a token that is not a number, an infinity, or a number beyond
// binary64.
std::string generated_text(std::mt19937_64& rng) {
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    static const char* const fixed[] = {"0x1.8p1", "-0x1p-3", ".5", "3.", "-0", "5e-324", "1e-400", "2.5e+3"};
    static const char* const faults[] = {"4x", "1e", "--1", "inf", "nan", "1e999", "0x", "9z"};
    static const char* const spaces[] = {" ", " ", " ", "\n", "\t", "\r\n", "  \n", "\v"};
    std::string text;
    const std::size_t numbers = 8 * (1 + pick(12)) - (pick(5) == 0 ? 1 : 0);
    const std::size_t fault_at = pick(2) == 0 ? pick(numbers + 1) : numbers + 1;
    for (std::size_t i = 0; i < numbers; ++i) {
        if (i == fault_at) {
            text += faults[pick(std::size(faults))];
        } else {
            switch (pick(4)) {
                case 0:
                    text += std::to_string(static_cast<int>(pick(2000)) - 1000);
                    break;
                case 1:
                    text += fixed[pick(std::size(fixed))];
                    break;
                case 2:  // a run of signed numbers, a few of them
                    for (std::size_t k = pick(4); k > 0 && i + 1 < numbers; --k, ++i) {
                        text += std::to_string(pick(10)) + (pick(2) == 0 ? "-" : "+");
                    }
                    text += std::to_string(pick(10));
                    break;
                default:
                    text += std::to_string(pick(1000000)) + "." + std::to_string(pick(1000));
            }
        }
        text += spaces[pick(std::size(spaces))];
    }
    if (pick(3) == 0) {
        while (!text.empty() && parallel_lines::is_white_space(static_cast<unsigned char>(text.back())))
            text.pop_back();
    }
    return text;
}

std::string generated_script(std::mt19937_64& rng) {
    std::string script(static_cast<std::size_t>(40 + rng() % 200), '\0');
    std::generate(script.begin(), script.end(), [&] { return static_cast<char>(rng() % 256); });
    return script;
}

void expect_same(const std::string& text, const std::string& script, std::size_t fail_at, int jobs, std::size_t block,
                 bool hands = false) {
    ++check::checks;
    const std::string fault = source_check::run(text, script, fail_at, jobs, block, hands);
    if (!fault.empty()) {
        check::fail(__FILE__, __LINE__,
                    fault + "\n  text: \"" + text + "\"\n  jobs " + std::to_string(jobs) + ", blocks of " +
                        std::to_string(block) + ", a failed read after " + std::to_string(fail_at) + " bytes" +
                        (hands ? ", handed over" : ""));
    }
}

// Records fed as a pipe feeds them, on `jobs` threads in blocks of `block`
// bytes: the numbers, lines and refusal of each line read alone.
void expect_same_records(const std::string& text, const std::string& script, char separator, int jobs,
                         std::size_t block, bool hands) {
    source_check::scripted_source source;
    source.text = text;
    source.script = script;
    source.hands = hands;
    records_check::pipeline_records sink;
    parallel_lines::pipeline_settings settings;
    settings.jobs = jobs;
    settings.block_size = block;
    settings.separator = separator;
    sink.end_with(parallel_lines::run_batch_pipeline(source, sink, settings));
    const records_check::records_read expected = records_check::line_by_line(text, separator);
    EXPECT(source.fault.empty(), source.fault);
    EXPECT(sink.got.same_as(expected), std::string(hands ? "records handed over, " : "records piped, ") +
                                           std::to_string(jobs) + " threads, blocks of " + std::to_string(block) +
                                           ": " + std::to_string(sink.got.lines.size()) + " questions, \"" +
                                           sink.got.why + "\"; line by line " + std::to_string(expected.lines.size()) +
                                           ", \"" + expected.why + "\"");
}

void expect_same_from_file(const std::string& text, std::size_t fail_at, std::size_t claimed_extra, int jobs,
                           std::size_t block) {
    ++check::checks;
    const std::string fault = source_check::run_from_file(text, fail_at, claimed_extra, jobs, block);
    if (!fault.empty()) {
        check::fail(__FILE__, __LINE__,
                    fault + " (from a file)\n  text: \"" + text.substr(0, 400) + "\"\n  jobs " + std::to_string(jobs) +
                        ", blocks of " + std::to_string(block) + ", failing at " + std::to_string(fail_at) +
                        ", claiming " + std::to_string(claimed_extra) + " bytes more");
    }
}

void expect_same_answers(const std::string& text, const source_check::answer_way& way) {
    ++check::checks;
    const std::string fault = source_check::same_answers(text, way);
    if (!fault.empty()) {
        check::fail(__FILE__, __LINE__,
                    fault + "\n  jobs " + std::to_string(way.jobs) + ", blocks of " + std::to_string(way.block_size) +
                        (way.from_file ? ", from a file" : ", in memory") + (way.separator != '\0' ? ", records" : "") +
                        (way.keep_going ? ", keeping going" : "") + (way.explain ? ", explained" : "") +
                        "\n  text: \"" + text.substr(0, 400) + "\"");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 4000;

    // A line feed that closes a run as the only white space of its piece,
    // and a sign that completes a question with nothing after it for now;
    // each read a byte at a time with a wait after every byte (script
    // steps of 3 are waits; 0 reads one byte), and cut by a failed read.
    const std::string waits(64, '\x03');
    std::string bytewise;
    for (int i = 0; i < 64; ++i) bytewise += std::string("\x03\x00", 2);
    for (const std::string text : {"0 0 3 1 0 0 6 2\n", "0 0 3 1 0 0 6 2-1", "0 0 3 1 0 0 6 2-1 0 3 1 0 0 6 2\n"}) {
        for (const int jobs : {1, 2}) {
            for (const std::size_t block : {std::size_t{1}, std::size_t{4}, std::size_t{1} << 20}) {
                for (const bool hands : {false, true}) {
                    expect_same(text, bytewise, std::string::npos, jobs, block, hands);
                    expect_same(text, waits, std::string::npos, jobs, block, hands);
                    for (std::size_t fail_at = 0; fail_at <= text.size(); ++fail_at) {
                        expect_same(text, bytewise, fail_at, jobs, block, hands);
                    }
                }
            }
        }
    }

    std::mt19937_64 rng(35);
    for (long round = 0; round < rounds; ++round) {
        const std::string text = generated_text(rng);
        const std::string script = generated_script(rng);
        const std::size_t fail_at =
            rng() % 3 == 0 ? static_cast<std::size_t>(rng() % (text.size() + 1)) : std::string::npos;
        const int jobs = 1 + static_cast<int>(rng() % 3);
        const auto block = static_cast<std::size_t>(1 + rng() % 200);
        expect_same(text, script, fail_at, jobs, block, round % 2 == 0);
    }
    // Longer texts, in blocks around the reading loops' reach (they look up
    // to 160 bytes ahead, the loop of plain records about 480), odd sizes
    // among them, so that the vector loops meet block edges.
    static const std::size_t near_reach[] = {96, 97, 127, 159, 160, 161, 255, 479, 480, 481, 1000, 4095, 4096};
    for (long round = 0; round < rounds / 8; ++round) {
        std::string text;
        while (text.size() < 2000 + rng() % 6000) {
            text += generated_text(rng);
            text += '\n';
        }
        const std::string script = generated_script(rng);
        const int jobs = 1 + static_cast<int>(rng() % 3);
        expect_same(text, script, std::string::npos, jobs, near_reach[rng() % std::size(near_reach)], round % 2 == 0);
    }
    // Records of every shape, piped, in blocks of every size.
    for (long round = 0; round < rounds / 8; ++round) {
        const char separator = ",;|\t"[round % 4];
        std::string text;
        while (text.size() < 1000 + rng() % 4000) text += records_check::generated_records(rng, separator);
        const std::size_t block =
            round % 3 == 0 ? static_cast<std::size_t>(1 + rng() % 64) : near_reach[rng() % std::size(near_reach)];
        expect_same_records(text, generated_script(rng), separator, 1 + static_cast<int>(rng() % 3), block,
                            round % 2 == 1);
    }
    // A regular file, its blocks read by the threads at offsets: short
    // reads, a failing byte anywhere, a file that shrank.
    for (long round = 0; round < rounds / 2; ++round) {
        std::string text;
        while (text.size() < 100 + rng() % 3000) text += generated_text(rng) + "\n";
        const std::size_t fail_at = rng() % 4 == 0 ? static_cast<std::size_t>(rng() % text.size()) : std::string::npos;
        const std::size_t claimed_extra = rng() % 5 == 0 ? static_cast<std::size_t>(1 + rng() % 5000) : 0;
        const auto block =
            round % 2 == 0 ? static_cast<std::size_t>(1 + rng() % 64) : near_reach[rng() % std::size(near_reach)];
        expect_same_from_file(text, fail_at, claimed_extra, 1 + static_cast<int>(rng() % 3), block);
    }
    // The answers' text and its messages, made by the threads into each
    // block's answers, against the whole text answered in one piece: text
    // and records, from memory and from a file, refused or kept going past
    // refusals (of the reader and of the decision: numbers far apart
    // overflow a difference), with and without the reasoning.
    for (long round = 0; round < rounds / 4; ++round) {
        source_check::answer_way way;
        way.jobs = 1 + static_cast<int>(rng() % 3);
        way.from_file = rng() % 2 == 0;
        way.keep_going = rng() % 2 == 0;
        way.explain = rng() % 8 == 0;
        way.separator = rng() % 3 == 0 ? ",;|\t"[rng() % 4] : '\0';
        std::string text;
        while (text.size() < 200 + rng() % (way.explain ? 1500 : 6000)) {
            text += way.separator != '\0' ? records_check::generated_records(rng, way.separator)
                                          : generated_text(rng) + (rng() % 4 == 0 ? " 1e308 -1e308 " : "\n");
        }
        way.block_size =
            round % 3 == 0 ? static_cast<std::size_t>(1 + rng() % 64) : near_reach[rng() % std::size(near_reach)];
        expect_same_answers(text, way);
    }
    // Blocks of the program's size and more, on a text of several: the
    // threads' rooms at their full size, and edges far apart.
    {
        std::string text;
        while (text.size() < (std::size_t{5} << 19))
            text += std::to_string(rng() % 1000000) + (rng() % 8 == 0 ? "\n" : " ");
        for (const std::size_t block : {std::size_t{1} << 19, std::size_t{1} << 20}) {
            expect_same_from_file(text, std::string::npos, 0, 3, block);
            source_check::answer_way way;
            way.jobs = 3;
            way.block_size = block;
            way.from_file = true;
            expect_same_answers(text, way);
        }
    }
    return check::finish("pipeline");
}
