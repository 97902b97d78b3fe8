// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/velkor_app.h"

int main(int argc, char** argv)
{
    CVelkorApp app(argc, argv);
    return app.run();
}
