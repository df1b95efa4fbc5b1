/*
 * Formats each line the tool prints and passes it to the message routing. Informational and
 * warning lines go through say, on whichever standard stream the routing allows. Failure lines go
 * through fail, which also flushes and returns the exit status given here, so callers can return
 * it directly. say_on is used only where the stream must be picked by hand.
 */
#include "messages.h"

#include "message_routing.h"

namespace bankstitcher {

Status report_start_failed(int fd, int code) {
    // This runs before start_message_routing, so the stream is chosen here rather than by say or
    // fail. If fd 2 is the descriptor that could not be filled, the line goes to standard output;
    // otherwise it goes to standard error.
    say_on(fd == 2 ? stdout : stderr,
           "Failed to open the null device on closed descriptor %d, code %d\n", fd, code);
    return kStatusStartFailed;
}

void print_usage() {
    say("bankstitcher <outfile> <program> <data1> <data2> <data3> ...\n");
    say("Program is padded to 8k, then banks are appended.\n");
    say("First 128 bytes of program is copied to each bank\n");
    say("to handle startup.\n");
}

void print_help() {
    print_usage();
    say("\n");
    say("  --help     print this text and exit\n");
    say("  --version  print the version and exit\n");
    say("\n");
    // These status numbers are plain text, so changing a Status constant does not update them.
    say("Exit status: 0 the image is written; -1 usage; 1, 2, 3 the output, the\n");
    say("program or a data file not opened; 4 an input not read, or changed while\n");
    say("read; 5 the image not written; 6 it would pass 1 GiB; 7 messages lost;\n");
    say("8 a closed standard descriptor not filled.\n");
    say("Manual: man bankstitcher\n");
}

void print_version() { say("bankstitcher %s\n", BANKSTITCHER_VERSION); }

Status report_output_open_failed(int code) {
    return fail(kStatusOutputOpenFailed, "Failed to open outfile, code %d\n", code);
}

Status report_output_is_input(const char* path) {
    return fail(kStatusOutputOpenFailed, "Failed to open outfile, it is also the input file %s\n",
                path);
}

// The path is accepted and ignored so that this matches the open_failed and read_failed pointer
// type it shares with the data-file reports.
Status report_program_open_failed(const char*, int code) {
    return fail(kStatusProgramOpenFailed, "Failed to open program file, code %d\n", code);
}

Status report_program_read_failed(const char*, int code) {
    return fail(kStatusReadFailed, "Failed to read program file, code %d\n", code);
}

Status report_program_changed(const char*) {
    return fail(kStatusReadFailed, "Failed to read program file, it changed while it was read\n");
}

void report_program_too_large(std::size_t bytes_read) {
    // The %d needs an int, hence the cast.
    say("Warning - program file may be too large - only %d bytes read!\n",
        static_cast<int>(bytes_read));
}

Status report_data_open_failed(const char* path, int code) {
    return fail(kStatusDataOpenFailed, "Failed to open data file %s, code %d\n", path, code);
}

void report_data_opened(const char* path) { say("Opened data file '%s'\n", path); }

void report_data_start(std::int32_t address, std::uint32_t page) {
    // The %X needs an unsigned value, hence the cast of the signed address. The page is printed as
    // four hex digits after a >.
    say("- starting address %X (page >%04X)\n", static_cast<unsigned>(address), page);
}

void report_data_end(std::int32_t address, std::uint32_t page) {
    say("- ending address %X (page >%04X)\n", static_cast<unsigned>(address), page);
}

Status report_data_read_failed(const char* path, int code) {
    return fail(kStatusReadFailed, "Failed to read data file %s, code %d\n", path, code);
}

Status report_data_changed(const char* path) {
    return fail(kStatusReadFailed, "Failed to read data file %s, it changed while it was read\n",
                path);
}

Status report_image_too_large(const char* path) {
    return fail(kStatusImageTooLarge, "Failed to append data file %s, image would exceed 1GB\n",
                path);
}

void report_padding(std::int32_t padded_size) {
    // Integer division rounds down to whole KiB: a padded size of 65536 prints as 64k.
    say("Padding to %dk\n", static_cast<int>(padded_size / 1024));
}

void report_past_board_size() { say("* Warning - 2MB is max cartridge board so far.\n"); }

void report_past_bank_switch_size() {
    say("* Warning - 32MB is max posible with current bank switch.\n");
}

Status report_write_failed(int code) {
    return fail(kStatusWriteFailed, "Failed to write outfile, code %d\n", code);
}

Status report_output_removed() {
    return fail(kStatusWriteFailed, "Failed to write outfile, it was removed during the run\n");
}

void report_finished(const char* path) { say("Finished writing '%s'.\n", path); }

}  // namespace bankstitcher
