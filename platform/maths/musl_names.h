/* Put before each of musl's files in musl/ (-include): their functions get
   names of their own, so that neither the native C library's nor the web
   build's copy of musl is taken in their place, and every build computes
   the same bits. "hidden" is musl's own, as its features.h defines it. */
#ifndef ONDRA_MUSL_NAMES_H
#define ONDRA_MUSL_NAMES_H

/* The C library's headers first, which must see the functions' own names. */
#include <endian.h>
#include <features.h>
#include <float.h>
#include <math.h>
#include <stdint.h>

#define hidden __attribute__((__visibility__("hidden")))

#define sin PortableSin
#define cos PortableCos
#define atan PortableAtan
#define exp PortableExp
#define log PortableLog
#define pow PortablePow

#define __sin ondra_musl_kernel_sin
#define __cos ondra_musl_kernel_cos
#define __rem_pio2 ondra_musl_rem_pio2
#define __rem_pio2_large ondra_musl_rem_pio2_large
#define __math_oflow ondra_musl_math_oflow
#define __math_uflow ondra_musl_math_uflow
#define __math_xflow ondra_musl_math_xflow
#define __math_invalid ondra_musl_math_invalid
#define __math_divzero ondra_musl_math_divzero
/* Declared by musl's libm.h, not defined here; glibc's math.h declares
   functions of these names of other types. */
#define __tan ondra_musl_kernel_tan
#define __sinl ondra_musl_kernel_sinl
#define __cosl ondra_musl_kernel_cosl
#define __tanl ondra_musl_kernel_tanl

#define __exp_data ondra_musl_exp_data
#define __log_data ondra_musl_log_data
#define __pow_log_data ondra_musl_pow_log_data

#endif
