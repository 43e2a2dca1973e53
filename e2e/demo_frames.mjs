// What the tear check needs of one emulator frame of DEMO (mode 13h), from
// the RGBA pixels of a screenshot: the colour numbers of the lanes' rows
// and where the white pixels (the mouse cross) are. demoshot.py judges it
// (frame_problems). Used by dosboxx_bridge.js for DOSBox-X and by
// web/check_demo.mjs inside the page, where it is handed to the page as
// source: so it is one self-contained function.

export function demoFrameSummary(rgba, width, height) {
    // The default palette's colours as the emulators show them (each 6-bit
    // DAC value v widened to v << 2 | v >> 4).
    const COLOURS = [
        [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170], [170, 85, 0],
        [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255], [255, 85, 85],
        [255, 85, 255], [255, 255, 85], [255, 255, 255],
    ];
    const LANE_ROWS = [2, 30];   // both lanes, BIOS_LANE_Y to KORVE_LANE_Y + MARKER_H
    const W = 320, H = 200;
    if (width % W || height % H) {
        return { width, height };
    }
    const sx = width / W, sy = height / H;
    const index = (x, y) => {
        const p = ((y * sy) * width + x * sx) * 4;
        for (let i = 0; i < COLOURS.length; ++i) {
            const c = COLOURS[i];
            if (rgba[p] === c[0] && rgba[p + 1] === c[1] && rgba[p + 2] === c[2]) {
                return i;
            }
        }
        return 255;
    };
    let lanes = "";
    for (let y = LANE_ROWS[0]; y < LANE_ROWS[1]; ++y) {
        for (let x = 0; x < W; ++x) {
            lanes += index(x, y).toString(16).padStart(2, "0");
        }
    }
    const white = [];
    for (let y = 0; y < H; ++y) {
        for (let x = 0; x < W; ++x) {
            const p = ((y * sy) * width + x * sx) * 4;
            if (rgba[p] === 255 && rgba[p + 1] === 255 && rgba[p + 2] === 255) {
                white.push([x, y]);
            }
        }
    }
    return { width, height, lanes_from: LANE_ROWS[0], lanes, white };
}
