/* The floor of a filing run's moves: every regular file of the current
 * folder moved into a new sub-folder under its own name, one no-replace
 * rename each, nothing else (no reading, no records). With --back, the
 * floor of taking them back: every regular file of the sub-folder moved
 * into the current folder, and the sub-folder removed.
 *
 *   renames SUBFOLDER
 *   renames --back SUBFOLDER
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The regular files of a folder, read whole before any is moved. */
static char **regular_files(const char *folder, size_t *count) {
    DIR *dir = opendir(folder);
    if (!dir) return NULL;
    size_t room = 1024;
    char **names = malloc(room * sizeof *names);
    struct dirent *entry;
    *count = 0;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] == '.' || entry->d_type != DT_REG) continue;
        if (*count == room) names = realloc(names, (room *= 2) * sizeof *names);
        names[(*count)++] = strdup(entry->d_name);
    }
    closedir(dir);
    return names;
}

int main(int argc, char **argv) {
    const int back = argc == 3 && strcmp(argv[1], "--back") == 0;
    if (argc != 2 && !back) {
        fprintf(stderr, "usage: renames [--back] SUBFOLDER\n");
        return 2;
    }
    const char *sub = argv[argc - 1];
    size_t count;
    char **names = regular_files(back ? sub : ".", &count);
    if (!names) return 1;
    if (!back && mkdir(sub, 0777) != 0) return 1;
    char path[4096];
    unsigned long moved = 0;
    for (size_t i = 0; i < count; i++) {
        snprintf(path, sizeof path, "%s/%s", sub, names[i]);
        int done = back ? renameat2(AT_FDCWD, path, AT_FDCWD, names[i], RENAME_NOREPLACE)
                        : renameat2(AT_FDCWD, names[i], AT_FDCWD, path, RENAME_NOREPLACE);
        if (done == 0) moved++;
    }
    if (back) rmdir(sub);
    printf("%lu files moved\n", moved);
    return 0;
}
