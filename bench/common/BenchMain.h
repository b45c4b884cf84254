#pragma once
// What the benchmark programs' main() functions share.

#include <QByteArray>
#include <QtGlobal>
#include <benchmark/benchmark.h>

//! Window benchmarks run on the offscreen platform unless the caller chose one.
inline void BenchDefaultToOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

//! Runs the benchmarks the command line selects; main()'s result.
inline int BenchRunSpecified(int &Argc, char **Argv)
{
    benchmark::Initialize(&Argc, Argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
