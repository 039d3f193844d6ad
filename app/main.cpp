// Zentavo: enlarges photos. Image paths given on the command line open as documents.
#include <QApplication>

#include "compute_devices.h"
#include "cuda_probe.h"
#include "mainwindow.h"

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
    MainWindow window(gpuAvailable, cufftMissing, QString::fromStdString(gpuProblem),
                      gpu ? QString::fromStdString(gpu->name) : QString());
    window.show();
    // QApplication has taken its own options out of argv.
    for (int i = 1; i < argc; ++i)
        window.openDocument(QString::fromLocal8Bit(argv[i]));
    return application.exec();
}
