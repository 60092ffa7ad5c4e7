/* Exits 0 when the build machine can run AVX2 and FMA code. */
int main(void)
{
    __builtin_cpu_init();
    return (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) ? 0 : 1;
}
