// What the tests' screenshots hold: the picture decoded by the browser
// itself, its size, how many colours it has and the share of its pixels
// that differ from the first (a blank page has one colour).
"use strict";
const fs = require("fs");

async function pictureOf(page, screenshot) {
  const png = fs.readFileSync(screenshot).toString("base64");
  return page.evaluate(async (data) => {
    const img = new Image();
    img.src = "data:image/png;base64," + data;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width; c.height = img.height;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const colours = new Set();
    let differing = 0;
    for (let k = 0; k < d.length; k += 4) {
      colours.add((d[k] << 16) | (d[k + 1] << 8) | d[k + 2]);
      if (d[k] !== d[0] || d[k + 1] !== d[1] || d[k + 2] !== d[2]) ++differing;
    }
    return { width: c.width, height: c.height, colours: colours.size, differing: differing / (c.width * c.height) };
  }, png);
}

module.exports = { pictureOf };
