// The Windows program's start as a process of its own (with the stand-in
// engine): its exit code, and the arguments that reach the engine from the
// real command line.
#include <windows.h>

#include <string>
#include <vector>

#include "check.h"

namespace {

struct Run {
    DWORD exitCode = 9999;
    std::vector<std::string> arguments;
};

std::wstring besideThisProgram(const wchar_t* name) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    // Without a separator, find_last_of gives npos and npos + 1 wraps to 0, which leaves just the
    // name.
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

// A file that cannot be opened gives an empty list, as an empty file does. Text after the last
// newline is dropped.
std::vector<std::string> lines(const std::wstring& path) {
    std::vector<std::string> out;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return out;
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD got = 0;
    if (!bytes.empty())
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    std::size_t start = 0;
    // Empty lines are kept, so "a\n\n" gives "a" and "".
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        out.push_back(bytes.substr(start, end - start));
    }
    return out;
}

// Starts the program with the given text after its quoted name.
Run start(const std::wstring& arguments) {
    // If the start fails or the wait runs out, exitCode keeps its 9999, which matches neither the
    // 0 nor the 1 the cases expect.
    Run run;
    const std::wstring program = besideThisProgram(L"norix_win32_fake_host.exe");
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring out =
        std::wstring(temp) + L"norix-fake-host-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    // Every start in this process uses the same file name, so an older file has to go first or its
    // lines could be taken for this run's.
    DeleteFileW(out.c_str());
    SetEnvironmentVariableW(L"NORIX_FAKE_HOST_OUT", out.c_str());

    // CreateProcessW may write into the command line, so it gets a string of its own. The quotes
    // keep a program path with spaces as one word.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return run;
    }
    // The child writes its file shortly before it returns, so the file is read after the wait.
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &run.exitCode);
    } else {
        TerminateProcess(process.hProcess, 9998);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.arguments = lines(out);
    DeleteFileW(out.c_str());
    return run;
}

}  // namespace

TEST(TheProgramEndsWithZeroAfterTheWindowClosesAndPassesItsArguments) {
    const Run run = start(L"a \"b c\"");
    CHECK_EQ(run.exitCode, DWORD(0));
    REQUIRE(run.arguments.size() == 2);
    CHECK_EQ(run.arguments[0], std::string("a"));
    CHECK_EQ(run.arguments[1], std::string("b c"));
}

TEST(TheProgramWithoutArgumentsGivesTheEngineNone) {
    const Run run = start(L"");
    CHECK_EQ(run.exitCode, DWORD(0));
    CHECK(run.arguments.empty());
}

TEST(TheProgramEndsWithOneWhenTheEngineCannotStart) {
    const Run run = start(L"--no-engine");
    CHECK_EQ(run.exitCode, DWORD(1));
    // The argument is expected although the engine fails, so the settings have to reach the engine
    // before the failure.
    REQUIRE(run.arguments.size() == 1);
    CHECK_EQ(run.arguments[0], std::string("--no-engine"));
}
