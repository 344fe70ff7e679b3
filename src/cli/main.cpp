// parallel-lines: reads four points A, B, C, D and answers YES when the line
// through A and B is parallel to the line through C and D, NO otherwise.
// The flow is read -> decide -> write, once, or with --batch for every
// question of the input; anything that keeps a trustworthy answer from
// being written is reported on standard error with exit status 1.
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <string_view>

#include "cli/batch_answers.hpp"
#include "cli/options.hpp"
#include "cli/standard_streams.hpp"
#include "common/text_line.hpp"
#include "decision/decision.hpp"
#include "decision/explanation.hpp"
#include "kernels/kernel.hpp"
#include "pipeline/batch_pipeline.hpp"
#include "reader/reader.hpp"
#include "reader/record_reader.hpp"
#include "reader/structure/text_structure.hpp"
#ifdef PARALLEL_LINES_BINARY64_KERNELS
#include "common/binary64_environment.hpp"
#endif

namespace {

using namespace parallel_lines;

// What --version and --batch say of a variable that caps a choice of
// implementation and names none (implementation_choice.hpp): a line each,
// begun with `before`.
template <std::size_t room>
void note_unknown_caps(text_of<room>& text, std::string_view before) {
    for (const implementation_order* order : {&kernel_order, &finder_order}) {
        if (unknown_cap(*order) == nullptr) continue;
        text << before;
        write_unknown_cap_note(*order, text);
        text << "\n";
    }
}

// ---- The two ways to run ---------------------------------------------------

// What a failure's status becomes: with --quiet, 1 says NO, so any failure
// is 2, as grep -q has it.
int failed(const options& o, int status) { return o.quiet ? status_usage : status; }

// One question, from the operands or from standard input.
int answer_one(const options& o) {
    // 1. Read until the eighth number is complete.
    reader r;
    start_reading(r);
    if (o.operand_count != 0) {
        for (int i = 0; i < o.operand_count && r.state == reading::in_progress; ++i) read_operand(r, o.operands[i]);
    } else {
        input in;
        if (!fill(r, in)) return failed(o, fail_to_read());
        give_back_unread(in);
    }
    if (r.state != reading::complete) {
        text_line line = message();
        describe_failure(r, line);
        return failed(o, fail(line));
    }

    // 2. Decide.
    const reasoning d = reason(r.values, o.explain ? working::every_step : working::answer_only);

    // 3. Write the answer, after the reasoning that led to it.
    explanation_text text;
    if (o.explain) write_explanation(r.values, d, text);
    if (is_refused(d.answer)) {
        if (text.size > 0 && !write_all(standard_output, text.data, text.size)) return fail_to_write();
        text_line line = message();
        describe_refusal(d, line);
        return failed(o, fail(line));
    }
    if (o.quiet) return d.answer == PL_YES ? 0 : 1;
    text << answer_line(d.answer);
    return write_last(text.view());
}

// Every question of standard input, until it ends.  Without --explain the
// questions go through the kernel of the library's interface, a block at a
// time, in the floating-point environment it wants, set once for the run.
// The input is read by the threads --jobs asks for, or by this one.
// The questions of standard input, one whole input: -1 where it ended
// between questions (the next input, if any, follows); else the exit
// status, every answer before it written.
int answer_input(const options& o, int jobs, answer_writer& writer, pending_output& out) {
    batch_outcome end;
#if defined(__cpp_exceptions)
    try {
        end = read_batch_input(o, jobs, writer);
    } catch (const std::bad_alloc&) {
        // The blocks of many threads, or a record line longer than memory:
        // the answers so far, then the reason.
        if (!flush(out)) return fail_to_write();
        text_line line = message();
        return fail(line << "out of memory");
    }
#else
    // Built without exceptions (WebAssembly), a failed allocation ends the
    // process.
    end = read_batch_input(o, jobs, writer);
#endif
    // Whatever goes wrong, the answers so far are written first.
    switch (end.how) {
        case batch_end::stopped:
            return writer.status();
        case batch_end::ended:
            return -1;
        case batch_end::read_error:
            if (!flush(out)) return fail_to_write();
            errno = end.error;
            return fail_to_read_input();
        case batch_end::refused:
            break;
    }
    if (!flush(out)) return fail_to_write();
    text_line line = input_message();
    describe_batch_refusal(end, o.header, line);
    return fail(line);
}

int answer_batch(const options& o) {
    const int jobs = o.jobs != 0 ? o.jobs : available_processors();
    const decision_kernel& decide = active_kernel();
    // A note, once for each variable: the run goes on, and its status is
    // not changed.
    text_of<1024> notes;
    note_unknown_caps(notes, "parallel-lines: ");
    if (notes.size != 0) (void)write_all(standard_error, notes.data, notes.size);
#ifdef PARALLEL_LINES_BINARY64_KERNELS
    [[maybe_unused]] const binary64_environment environment;
#endif
    static pending_output out;
    answer_writer writer(o, decide, out);
    // Each file in turn, a whole input; none: standard input.
    static const char* const standard_input_only[] = {"-"};
    const bool named = !o.files.empty();
    const char* const* const files = named ? o.files.data() : standard_input_only;
    const std::size_t file_count = named ? o.files.size() : 1;
    for (std::size_t i = 0; i < file_count; ++i) {
        name_input(named ? files[i] : nullptr, file_count > 1);
        if (named && !open_as_standard_input(files[i])) {
            const int error = errno;
            if (!flush(out)) return fail_to_write();
            errno = error;
            return fail_to_read_input();
        }
        const int status = answer_input(o, jobs, writer, out);
        if (status >= 0) return status;
    }
    if (!flush(out)) return fail_to_write();
    // With --keep-going, every answer is out; a refused one makes the
    // status 1 all the same.
    const int status = write_last({});
    return status != 0 ? status : writer.any_refused() ? status_refused : 0;
}

int usage_error(const options& o) {
    text_line line = message();
    line << o.error.view() << "\nTry 'parallel-lines --help'.";
    (void)fail(line);
    return status_usage;
}

}  // namespace

int main(int argc, char** argv) {
    const options o = parse_options(argc, argv);
    switch (o.what) {
        case action::help:
            return write_last(help_text);
        case action::version: {
            // The version and the license, then the kernel that decides
            // --batch's questions and the library's here, and the finder
            // that reads --batch's text.
            text_of<1024> text;
            text << version_text << "\nkernel: " << pl_kernel() << "\nstructure: " << active_finder().name << "\n";
            note_unknown_caps(text, "");
            return write_last(text.view());
        }
        case action::usage_error:
            return usage_error(o);
        case action::answer:
            break;
    }
    read_input_as_bytes();
    return o.batch ? answer_batch(o) : answer_one(o);
}
