/* The exported functions used from plain C, as a C host would. */
#include <stdio.h>
#include <string.h>
#include "brel32.h"

static int answered;
static int box(void *owner, const char *text, const char *caption, unsigned type) {
    (void)owner; (void)text; (void)caption;
    answered++;
    return type == 4 ? 6 : 1;
}

int main(void) {
    int32_t count = -1, result = -1;
    brel32_set_message_box(box);
    /* An unknown statement: 201 composed with the error number 0 of the job reset. */
    uint32_t code = S_1MAINS("in.txt", "out.txt", "NOSUCH", &count, &result);
    if (code != 20100u || (uint32_t)result != code) {
        printf("S_1MAINS gave %u / %d\n", code, result);
        return 1;
    }
    code = s_2mains(NULL, "in.txt", 6, "out.txt", 7, "FILE(XYZ)", 9, &count, &result);
    if (code != 10033u) {
        printf("s_2mains gave %u\n", code);
        return 1;
    }
    brel32_set_message_box(NULL);
    puts("c interface ok");
    return 0;
}
