#pragma once

#include <string>

// Whether the GPU path still serves this process. Once its CUDA context is
// lost every later call fails, in this job and in any running beside it, so
// the GPU is turned off until the program restarts and the CPU serves
// instead. Safe to call from any thread.

// Turns the GPU off; the first reason given is the one kept.
void turnOffGpu(const std::string& reason);
bool gpuTurnedOff();
// Why the GPU was turned off, one line for the user; empty while it serves.
std::string gpuTurnOffReason();
