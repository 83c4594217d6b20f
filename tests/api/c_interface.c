/* The exported functions used from plain C, as a C host would: refused statements, a
 * batch sort of a file, and a record-at-a-time run from the first record released to
 * the end of the run. */
#define _DEFAULT_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "brel32.h"

static int answered;
static int box(void *owner, const char *text, const char *caption, unsigned type) {
    (void)owner;
    (void)text;
    (void)caption;
    answered++;
    return type == 4 ? 6 : 1;
}

static int fail(const char *what, long got) {
    printf("%s: %ld\n", what, got);
    return 1;
}

static int write_text(const char *path, const char *text) {
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    const size_t n = strlen(text);
    const int ok = fwrite(text, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

/* The whole file at path (at most size - 1 bytes), zero-terminated; its length or -1. */
static long read_text(const char *path, char *buf, size_t size) {
    FILE *f = fopen(path, "rb");
    if (!f) return -1;
    const size_t n = fread(buf, 1, size - 1, f);
    fclose(f);
    buf[n] = 0;
    return (long)n;
}

/* Three CR LF lines sorted on their first byte; the last input line has no line end. */
static int batch_sort(const char *dir) {
    char in[512], out[512], got[64];
    snprintf(in, sizeof in, "%s/in.txt", dir);
    snprintf(out, sizeof out, "%s/out.txt", dir);
    if (!write_text(in, "b2\r\na1\r\nc3")) return fail("cannot write the input", 0);
    int32_t count = -1, result = -1;
    const uint32_t code = S_1MAINS(in, out, "SORT(1,1,CHA,A)", &count, &result);
    if (code != 0 || result != 0) return fail("S_1MAINS sort", (long)code);
    if (count != 3) return fail("S_1MAINS count", count);
    if (read_text(out, got, sizeof got) < 0 || strcmp(got, "a1\r\nb2\r\nc3\r\n") != 0)
        return fail("S_1MAINS output differs, length", (long)strlen(got));
    remove(in);
    remove(out);
    return 0;
}

/* Releases three records, takes them back in order, and ends the run. */
static int raat_round_trip(const char *dir) {
    char ctl[600], buf[16];
    snprintf(ctl, sizeof ctl, "SORT(1,1,CHA,D) WORK(\"%s/\")", dir);
    int32_t len = (int32_t)strlen(ctl), result = -1;
    S_1RAAT(1, ctl, &len, &result);
    if (result != 0) return fail("S_1RAAT start", result);
    const char *recs[] = {"b", "a", "cc"};
    for (int i = 0; i < 3; ++i) {
        strcpy(buf, recs[i]);
        len = (int32_t)strlen(buf);
        S_1RAAT(2, buf, &len, &result);
        if (result != 0) return fail("S_1RAAT release", result);
    }
    const char *want[] = {"cc", "b", "a"};
    for (int i = 0; i < 3; ++i) {
        len = -1;
        s_1raat(3, buf, &len, &result);
        if (result != 0) return fail("S_1RAAT return", result);
        if (len != (int32_t)strlen(want[i]) || memcmp(buf, want[i], (size_t)len) != 0)
            return fail("S_1RAAT returned a wrong record, number", i);
    }
    S_1RAAT(3, buf, &len, &result);
    if (result != BREL32_RAAT_NO_RECORD_LEFT) return fail("S_1RAAT after the last record", result);
    /* The run has ended; an end call after it does nothing and leaves no file behind. */
    S_1RAAT(4, NULL, &len, &result);
    if (result != 0 && result != BREL32_RAAT_NO_RECORD_LEFT) return fail("S_1RAAT end", result);
    return 0;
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
    char dir[] = "/tmp/brel32-c-XXXXXX";
    if (!mkdtemp(dir)) return fail("no temporary directory", 0);
    const int failed = batch_sort(dir) || raat_round_trip(dir);
    if (rmdir(dir) != 0) return fail("files left in the directory", failed);
    brel32_set_message_box(NULL);
    if (failed) return 1;
    puts("c interface ok");
    return 0;
}
