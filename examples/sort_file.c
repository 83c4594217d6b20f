/* Example host: sorts the bundled city lists by country, then by population
 * (largest first), through the batch entry point, and prints the result code.
 * Usage: sort_file OUTPUT INPUT... */
#include <stdio.h>
#include <string.h>
#include "brel32.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUTPUT INPUT...\n", argv[0]);
        return 2;
    }
    char inputs[4096] = "";
    for (int i = 2; i < argc; i++) {
        /* Names in double quotes may hold blanks and commas. */
        if (strlen(inputs) + strlen(argv[i]) + 4 >= sizeof inputs) return 2;
        strcat(inputs, "\"");
        strcat(inputs, argv[i]);
        strcat(inputs, "\" ");
    }
    /* Country in bytes 13-14 ascending, then the population (numeric text) descending. */
    const char *control = "SORT(13,2,CHA,A,15,9,NUM,D)";
    int32_t count = 0, result = 0;
    uint32_t code = S_1MAINS(inputs, argv[1], control, &count, &result);
    printf("result %u, %d records written to %s\n", code, count, argv[1]);
    return code == 0 ? 0 : 1;
}
