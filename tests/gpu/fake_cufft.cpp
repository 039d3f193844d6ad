// Exports cuFFT's entry points and nothing else; its plans are numbered
// from FAKE_CUFFT_PLANS, so that a test can tell which copy answered. Built
// with FAKE_CUFFT_WITHOUT_STREAMS it lacks cufftSetStream, as a library that
// cannot serve every call; with FAKE_CUFFT_PLANS_FAIL its plan calls write a
// handle and then fail (CUFFT_ALLOC_FAILED). fakeCufftLivePlans() counts the
// handles given out and not yet destroyed.
namespace {

int livePlans = 0;

int makePlan(int* plan, int number)
{
    *plan = FAKE_CUFFT_PLANS + number;
    ++livePlans;
#ifdef FAKE_CUFFT_PLANS_FAIL
    return 2;
#else
    return 0;
#endif
}

} // namespace

extern "C" {

int fakeCufftLivePlans()
{
    return livePlans;
}

int cufftPlan1d(int* plan, int, int, int)
{
    return makePlan(plan, 1);
}

int cufftPlan2d(int* plan, int, int, int)
{
    return makePlan(plan, 2);
}

int cufftDestroy(int)
{
    --livePlans;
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
