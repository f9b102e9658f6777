/* The floor for the benchmarks: walk a tree, read every .sid file whole and
 * run zlib's crc32 over it, nothing else: for each tune the walk's stat,
 * then open, one read, close, with no buffering layer between.
 *
 *   floor FOLDER
 */
#define _XOPEN_SOURCE 700
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>
#include <zlib.h>

static unsigned char *buffer;
static size_t capacity;
static unsigned long files, total;

static int visit(const char *path, const struct stat *st, int type, struct FTW *ftw) {
    (void)ftw;
    size_t n = strlen(path);
    if (type != FTW_F || n < 4 || strcasecmp(path + n - 4, ".sid") != 0) return 0;
    if ((size_t)st->st_size > capacity) {
        capacity = (size_t)st->st_size;
        buffer = realloc(buffer, capacity);
        if (!buffer) return 1;
    }
    int fd = open(path, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return 0;
    ssize_t got = read(fd, buffer, (size_t)st->st_size);
    close(fd);
    if (got < 0) return 0;
    total ^= crc32(0L, buffer, (uInt)got);
    files++;
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: floor FOLDER\n");
        return 2;
    }
    if (nftw(argv[1], visit, 64, FTW_PHYS) != 0) return 1;
    printf("%lu files, %08lx\n", files, total);
    return 0;
}
