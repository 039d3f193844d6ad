// Zentavo: enlarges photos. Image paths given on the command line open as documents.
#include <QApplication>
#include <QThread>

#include "compute_devices.h"
#include "cuda_probe.h"
#include "fft_planning_thread.h"
#include "fft_wisdom.h"
#include "mainwindow.h"
#include "tile_plan.h"

int main(int argc, char* argv[])
{
    const std::string gpuProblem = probeGpuAtStartup();
    // The GPU choice runs on the GPU zentavo-cli --processor auto would take.
    const std::optional<ComputeDevice> gpu = pickGpuDevice(listComputeDevices());
    if (gpu)
        useGpuDeviceForJobs(*gpu);
    QApplication application(argc, argv);
    // Where QSettings keeps what runs taught about this machine's speed.
    QCoreApplication::setOrganizationName(QStringLiteral("Zentavo"));
    QCoreApplication::setApplicationName(QStringLiteral("Zentavo"));
    // Lets Wayland desktops match the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(ZENTAVO_APP_ID));
    // FFT plans measured on this machine make runs faster: those saved are
    // loaded, and those it lacks are made once, in the background.
    const std::string wisdom = fftWisdomPath(defaultCacheFolder());
    const std::string wisdomWarning = loadFftWisdom(wisdom);
    if (!wisdomWarning.empty())
        qWarning("%s; they are made again in the background", wisdomWarning.c_str());
    FftPlanningThread planning(wisdom, unplannedFftSizes(tileFftSizes(QThread::idealThreadCount())));
    planning.start();
    MainWindow window(gpuAvailable, cufftMissing, QString::fromStdString(gpuProblem),
                      gpu ? QString::fromStdString(gpu->name) : QString());
    window.show();
    // QApplication has taken its own options out of argv.
    for (int i = 1; i < argc; ++i)
        window.openDocument(QString::fromLocal8Bit(argv[i]));
    return application.exec();
}
