#!/usr/bin/env bash
# Remakes the widget kit's pictures in docs/screens (widgets.png: every widget of the kit;
# widgets_modal.png: a modal panel over them), drawn by the widget test with SDL's
# software renderer, which gives the same pixels on every machine.
set -euo pipefail
LAUNCHER_UPDATE_SCREENS=1 bash "$(dirname "${BASH_SOURCE[0]}")/test.sh" -R '^screen_widgets_test$'
ls -l "$(dirname "${BASH_SOURCE[0]}")/../docs/screens"/widgets*.png
