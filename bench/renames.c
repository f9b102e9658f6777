/* The floor of a filing run's moves: every regular file of the current
 * folder moved into a new sub-folder under its own name, one no-replace
 * rename each, nothing else (no reading, no records).
 *
 *   renames SUBFOLDER
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: renames SUBFOLDER\n");
        return 2;
    }
    DIR *dir = opendir(".");
    if (!dir) return 1;
    size_t count = 0, room = 1024;
    char **names = malloc(room * sizeof *names);
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] == '.' || entry->d_type != DT_REG) continue;
        if (count == room) names = realloc(names, (room *= 2) * sizeof *names);
        names[count++] = strdup(entry->d_name);
    }
    closedir(dir);
    if (mkdir(argv[1], 0777) != 0) return 1;
    char to[4096];
    unsigned long moved = 0;
    for (size_t i = 0; i < count; i++) {
        snprintf(to, sizeof to, "%s/%s", argv[1], names[i]);
        if (renameat2(AT_FDCWD, names[i], AT_FDCWD, to, RENAME_NOREPLACE) == 0) moved++;
    }
    printf("%lu files moved\n", moved);
    return 0;
}
