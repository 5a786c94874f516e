// pcl2pdf INPUT OUTPUT: converts a PCL file to PDF and exits with the
// converter's status (0 once the PDF is written).
#include "platform/pcl2pdf/Pcl2Pdf.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: pcl2pdf INPUT.pcl OUTPUT.pdf\n");
        return 64;
    }
    const int status =
        zel::pcl::ConvertPcl2PdfNt(argv[1], argv[2], nullptr, nullptr, nullptr, nullptr);
    if (status != 0)
        std::fprintf(stderr, "pcl2pdf: conversion failed with status %d\n", status);
    return status;
}
