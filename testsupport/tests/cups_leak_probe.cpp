// Copies a print destination the way the toolkit's printer classes do and
// frees it again, then exits. libcups gives a destination without options
// an empty option table in cupsCopyDest that cupsFreeDests never frees: a
// leak inside the library, which the project's leak suppressions name, so
// that a run that touched it still ends cleanly under LeakSanitizer.
#include <cups/cups.h>

int main() {
    char name[] = "zelprobe";
    cups_dest_t dest{};
    dest.name = name;
    cups_dest_t* copies = nullptr;
    const int count = cupsCopyDest(&dest, 0, &copies);
    cupsFreeDests(count, copies);
    return count == 1 ? 0 : 2;
}
