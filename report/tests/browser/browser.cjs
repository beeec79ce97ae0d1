// What the browser checks share: the headless Chromium they start, with a
// profile of its own, and what their screenshots hold (the picture decoded
// by the browser itself, its size, how many colours it has and the share
// of its pixels that differ from the first: a blank page has one colour).
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");

function findChromium() {
  if (process.env.OVIRA_CHROMIUM) return process.env.OVIRA_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter))
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const candidate = path.join(dir, name);
      try { fs.accessSync(candidate, fs.constants.X_OK); return candidate; } catch (e) { /* next */ }
    }
  return null;
}

// The browser and close() (which also removes its profile), or null with
// the reason printed when there is none to start.
async function startBrowser() {
  let puppeteer;
  try { puppeteer = require("puppeteer-core"); } catch (e) {
    console.error("puppeteer-core is not installed: run npm ci in " + __dirname);
    return null;
  }
  const executablePath = findChromium();
  if (!executablePath) { console.error("no chromium found (set OVIRA_CHROMIUM or put chromium on PATH)"); return null; }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "ovira-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile];
  if (typeof process.getuid === "function" && process.getuid() === 0) args.push("--no-sandbox");
  let browser;
  try {
    browser = await puppeteer.launch({ executablePath, headless: false, args, defaultViewport: { width: 1280, height: 900 } });
  } catch (e) {
    console.error("chromium did not start: " + e.message);
    fs.rmSync(profile, { recursive: true, force: true });
    return null;
  }
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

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

module.exports = { pictureOf, startBrowser };
