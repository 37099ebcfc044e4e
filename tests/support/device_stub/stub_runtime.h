/*
 * The call log of the stub runtime: every stub function appends one entry,
 * so test programs can check what generated code passed on.
 */
#ifndef NOX_QEN_STUB_RUNTIME_H
#define NOX_QEN_STUB_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    const char *function;  /* the runtime function called */
    const void *target;    /* its handle, widget/row as an integer in `args`, or its record */
    int64_t args[4];       /* its integer arguments after the handle and target, in order */
    const void *data;      /* its pointer argument besides the target (text, image data, values) */
    size_t size;           /* its size or count argument */
} stub_call_t;

void stub_calls_reset(void);
size_t stub_call_count(void);
/* The entry at `index`, or NULL past the end. */
const stub_call_t *stub_call(size_t index);
/* Appends one entry; for the stub functions. */
void stub_record(const char *function, const void *target, int64_t a0, int64_t a1, int64_t a2, int64_t a3,
                 const void *data, size_t size);

/* What the stub functions return: 0 (NOX_OK) unless set otherwise. */
extern int32_t stub_result;

#ifdef __cplusplus
}
#endif

#endif
