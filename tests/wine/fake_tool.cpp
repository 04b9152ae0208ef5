// A stand-in for a Windows tool in the Wine tests; FAKE_MODE picks its behaviour.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// The first call measures the UTF-8 length, terminator included. The string gets one byte less,
// and the second call's terminator lands on the string's own trailing null.
static std::string utf8(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

int wmain(int argc, wchar_t** argv) {
    // Binary mode, so the CRT doesn't turn "\r\n" into "\r\r\n" and callers see the bytes exactly
    // as written.
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    const char* m = std::getenv("FAKE_MODE");
    std::string mode = m ? m : "";
    // "ok": the answer on stdout, with blanks and a CRLF around it.
    if (mode == "ok") {
        std::fputs("  the answer \r\n", stdout);
    } else if (mode == "args") {
        // Each argument is printed in brackets, so spaces and empty arguments show where they
        // begin and end.
        for (int i = 1; i < argc; ++i) std::printf("[%s]", utf8(argv[i]).c_str());
    } else if (mode == "clixml") {
        // A PowerShell CLIXML error stream on stderr with two Error strings, then exit code 1.
        std::fputs("#< CLIXML\r\n<Objs><S S=\"Error\">first_x000D__x000A_</S><S S=\"Error\">second</S></Objs>", stderr);
        return 1;
    } else if (mode == "plain") {
        std::fputs("\r\n  plain failure  \r\nnext\r\n", stderr);
        return 1;
    } else if (mode == "empty") {
        return 1;
    } else if (mode == "stdout_only") {
        std::fputs(" said on stdout \r\n", stdout);
        return 3;
    }
    // An unknown or unset FAKE_MODE prints nothing and exits with 0.
    return 0;
}
