/* The Windows floor for the walk: list each folder whole, and for each .sid
 * file open it, read it whole in one call and close it, nothing else: the
 * least a walk that reads every tune can ask of the system.
 *
 *   floor_win32 FOLDER
 *
 * Cross-built with mingw-w64 and run under wine beside the Windows program
 * (bench/windows_walk_bench.sh).
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static unsigned char buffer[1 << 20];
static unsigned long files, total;

static int is_sid(const wchar_t *name) {
    size_t n = wcslen(name);
    return n >= 4 && _wcsicmp(name + n - 4, L".sid") == 0;
}

static void walk(const wchar_t *folder) {
    wchar_t pattern[32768];
    _snwprintf(pattern, 32768, L"%ls\\*", folder);
    pattern[32767] = 0;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(pattern, FindExInfoBasic, &fd, FindExSearchNameMatch, NULL, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (fd.cFileName[0] == L'.') continue;
        wchar_t path[32768];
        _snwprintf(path, 32768, L"%ls\\%ls", folder, fd.cFileName);
        path[32767] = 0;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            walk(path);
        } else if (is_sid(fd.cFileName)) {
            HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
            if (f == INVALID_HANDLE_VALUE) continue;
            DWORD got = 0;
            if (ReadFile(f, buffer, sizeof buffer, &got, NULL)) total += got;
            CloseHandle(f);
            files++;
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

int wmain(int argc, wchar_t **argv) {
    if (argc != 2) {
        fputs("usage: floor_win32 FOLDER\n", stderr);
        return 2;
    }
    walk(argv[1]);
    printf("%lu files, %lu bytes\n", files, total);
    return 0;
}
