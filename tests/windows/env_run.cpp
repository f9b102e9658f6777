// Starts a Windows program with environment variables of its own:
//
//   env_run PROGRAM [ARGUMENTS...]
//
// Each TIDY_SET_<NAME>=<value> of this process's environment becomes
// <NAME>=<value> for the program. Wine sets the per-user folder variables
// (LOCALAPPDATA, APPDATA) from its registry for a program started from
// Linux, whatever the Linux environment says, while a program started by a
// Windows program inherits that program's environment: so each end-to-end
// run gets per-user folders of its own. The program runs in a job that
// ends with this process (a test that kills the run kills the program
// too), with this process's standard handles, and its exit status is this
// process's.
#include <windows.h>

#include <cwchar>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr wchar_t SetPrefix[] = L"TIDY_SET_";
constexpr DWORD CannotStart = 127;

// The command line after its first word (this program), as the system
// splits it: a quoted word ends at its closing quote, another at a blank.
const wchar_t* after_first_word(const wchar_t* line) {
    if (*line == L'"') {
        line++;
        while (*line && *line != L'"') line++;
        if (*line) line++;
    } else {
        while (*line && *line != L' ' && *line != L'\t') line++;
    }
    while (*line == L' ' || *line == L'\t') line++;
    return line;
}

}  // namespace

int main() {
    std::wstring command = after_first_word(GetCommandLineW());
    if (command.empty()) return 2;
    std::vector<std::pair<std::wstring, std::wstring>> settings;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        const size_t prefix = wcslen(SetPrefix);
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
            std::wstring text = entry;
            size_t equals = text.find(L'=', prefix);
            if (text.compare(0, prefix, SetPrefix) == 0 && equals != std::wstring::npos && equals > prefix)
                settings.emplace_back(text.substr(prefix, equals - prefix), text.substr(equals + 1));
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : settings) SetEnvironmentVariableW(name.c_str(), value.c_str());

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE h : {start.hStdInput, start.hStdOutput, start.hStdError})
        if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION child = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &start,
                        &child))
        return CannotStart;
    if (job) AssignProcessToJobObject(job, child.hProcess);
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    return static_cast<int>(status);
}
