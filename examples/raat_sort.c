/* Example host of the record-at-a-time interface: releases words one by one, then
 * fetches them back in sorted order with duplicates dropped, without files of its own. */
#include <stdio.h>
#include <string.h>
#include "brel32.h"

int main(void) {
    static const char *words[] = {"pear", "apple", "fig", "apple", "kiwi", "banana", "fig"};
    const char *control = "SORT(1,10,CHA,A) DUPO(1,10)";
    int32_t len = (int32_t)strlen(control), result = 0;
    S_1RAAT(1, (void *)control, &len, &result);              /* start */
    if (result != 0) {
        printf("start failed: %d\n", result);
        return 1;
    }
    for (size_t i = 0; i < sizeof words / sizeof *words; i++) {
        char rec[10];
        memset(rec, ' ', sizeof rec);                           /* fixed 10-byte records */
        memcpy(rec, words[i], strlen(words[i]));
        len = (int32_t)sizeof rec;
        S_1RAAT(2, rec, &len, &result);                         /* release */
        if (result != 0) {
            printf("release failed: %d\n", result);
            return 1;
        }
    }
    char buf[64];
    for (;;) {
        S_1RAAT(3, buf, &len, &result);                         /* return */
        if (result == 1) break;                                 /* no record left */
        if (result != 0) {
            printf("return failed: %d\n", result);
            return 1;
        }
        printf("%.*s\n", (int)len, buf);
    }
    S_1RAAT(4, NULL, NULL, &result);                            /* end (nothing left to do) */
    return 0;
}
