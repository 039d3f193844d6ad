// Exports cuFFT's entry points and nothing else; its plans are numbered
// from FAKE_CUFFT_PLANS, so that a test can tell which copy answered. Built
// with FAKE_CUFFT_WITHOUT_STREAMS it lacks cufftSetStream, as a library that
// cannot serve every call.
extern "C" {

int cufftPlan1d(int* plan, int, int, int)
{
    *plan = FAKE_CUFFT_PLANS + 1;
    return 0;
}

int cufftPlan2d(int* plan, int, int, int)
{
    *plan = FAKE_CUFFT_PLANS + 2;
    return 0;
}

int cufftDestroy(int)
{
    return 0;
}

int cufftExecC2C(int, void*, void*, int)
{
    return 0;
}

#ifndef FAKE_CUFFT_WITHOUT_STREAMS
int cufftSetStream(int, void*)
{
    return 0;
}
#endif
}
