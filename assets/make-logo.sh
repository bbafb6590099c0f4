#!/bin/bash
# Redraws logo.png: the application icon's arrow over two bars, rendered at 128 x 128 as 8-bit
# RGBA without interlacing or metadata. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
/usr/bin/convert -background none svg:- -strip PNG32:logo.png <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 24 24">
	<path fill="#4fb2ff" d="M9 1v6H5l7 7l7-7h-4V1zM5 16v2h14v-2zm0 4v2h14v-2z" stroke-width="1.05" stroke="#202020" />
</svg>
SVG
