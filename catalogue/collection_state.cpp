// Stub: the collection state lands with the filing work.
#include "catalogue/collection_state.h"

#include "catalogue/catalogue.h"

int load_collection_state() {
    init_catalogue();
    return 1;
}
int read_state_file() { return 0; }
void read_have_list(FILE*) {}
void write_state_header(FILE*) {}
void write_state_crc(FILE*, uint32_t) {}
