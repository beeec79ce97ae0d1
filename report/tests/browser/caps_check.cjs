// Drives the pages of a checked run with caps in a real headless Chromium
// (puppeteer-core) and checks them against the run's own files:
//
//   node caps_check.cjs viewer RUN_DIR SCREENSHOT.png     # ovira-prep --run --html's ovira.html
//   node caps_check.cjs cavities RUN_DIR SCREENSHOT.png   # ovira-prep --cavities all --run --html's ovira-cavities.html
//
// viewer: each view says it shows the capped region, closed at the windows
// prep.json lists; the windows are listed; at the plane through the largest
// window's centre its chord is drawn in the cap's colour, and a click on its
// row draws it in the highlight colour. cavities: the list is cavities.json's;
// at each cavity's centre its colour fills part of the canvas, a click on
// its row hides it and another shows it again. Both: no script error, no
// other file asked for, a screenshot that is not blank. Exit 0 passed, 1 a
// check failed, 77 no browser could be started.
"use strict";
const fs = require("fs");
const path = require("path");
const { pictureOf, startBrowser } = require("./browser.cjs");

const SKIP = 77;
const [mode, runDir, screenshot] = process.argv.slice(2);
if (!["viewer", "cavities"].includes(mode) || !runDir || !screenshot) {
  console.error("usage: node caps_check.cjs viewer|cavities RUN_DIR SCREENSHOT.png");
  process.exit(2);
}

const failures = [];
function expectEqual(what, got, want) {
  if (got !== want) failures.push(what + ": the page shows " + JSON.stringify(got) + ", the run has " + JSON.stringify(want));
}

// The w of each counted plane of a view, from the drawing's "Z =" messages.
function countedPlanes(drawing, view) {
  const planes = [];
  let inView = false, w = null;
  for (const line of drawing.split("\n")) {
    if (line.startsWith("cc save mesh ")) { inView = Number(line.split(/\s+/)[3]) === view; continue; }
    if (!inView) continue;
    if (line.startsWith("cc restore")) { inView = false; continue; }
    if (line.startsWith("%# mess Z =")) w = Number(line.slice(11).trim().split(/\s+/)[0]);
    else if (line.startsWith("%# mess Volume/Plane")) planes.push(w);
  }
  return planes;
}

// Pixels of the canvas of exactly this colour ("#rrggbb").
function pixels(page, selector, colour) {
  return page.$eval(selector, (c, hex) => {
    const r = parseInt(hex.slice(1, 3), 16), g = parseInt(hex.slice(3, 5), 16), b = parseInt(hex.slice(5, 7), 16);
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let k = 0; k < d.length; k += 4) if (d[k] === r && d[k + 1] === g && d[k + 2] === b) ++n;
    return n;
  }, colour);
}
const frame = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
const AXES = { 1: 0, 2: 1, 3: 2 };  // a view's w axis: view 1 along x, 2 along y, 3 along z

async function checkViewer(page) {
  const text = (id) => page.$eval("#" + id, (e) => e.textContent);
  const prep = JSON.parse(fs.readFileSync(path.join(runDir, "prep.json"), "utf8"));
  const attempt = prep.run.attempts[prep.run.attempts.length - 1];
  const drawing = fs.readFileSync(path.join(runDir, "ovira.ps"), "latin1");
  expectEqual("windows listed", await page.$$eval("#windows tr", (rows) => rows.length), attempt.windows.length);
  expectEqual("rim atoms of the largest window", await page.$eval("#windows tr td:nth-child(2)", (e) => e.textContent),
              attempt.windows[0].rim_atoms.join(" "));
  const largest = attempt.windows[0], origin = prep.frame.origin;
  for (const [index, view] of attempt.views.entries()) {
    await page.click(".views button[data-index='" + index + "']");
    await page.waitForFunction((v) => document.body.dataset.view === String(v), { timeout: 10000 }, view.view);
    const n = view.windows.length;
    expectEqual("region of view " + view.view, await text("view-region"),
                "the capped region (closed at " + n + " window" + (n === 1 ? "" : "s") + ")");
    expectEqual("points of view " + view.view, await text("free-legend"), "the capped region's points");
    // The plane nearest the largest window's centre, when the window is not parallel to the planes.
    const axis = AXES[view.view];
    if (Math.abs(largest.normal[axis]) > 0.99) continue;
    const planes = countedPlanes(drawing, view.view), wc = largest.centre[axis] - origin[axis];
    let nearest = 0;
    planes.forEach((w, i) => { if (Math.abs(w - wc) < Math.abs(planes[nearest] - wc)) nearest = i; });
    await page.keyboard.press("Home");
    for (let k = 0; k < nearest; ++k) await page.keyboard.press("ArrowRight");
    await page.waitForFunction((p) => document.body.dataset.plane === String(p), { timeout: 10000 }, nearest);
    await frame(page);
    if (!(Number(await text("plane-caps")) >= 1)) failures.push("view " + view.view + ": no cap in the plane through the largest window");
    const violet = await pixels(page, "#section", "#6a3dd1");
    if (!(violet > 50)) failures.push("view " + view.view + ": the caps are not drawn in their colour (" + violet + " pixels)");
    expectEqual("highlight before a click", await pixels(page, "#section", "#ff8000"), 0);
    await page.click("#windows tr[data-window='0']");
    await frame(page);
    const lit = await pixels(page, "#section", "#ff8000");
    if (!(lit > 50)) failures.push("view " + view.view + ": the selected window's chord is not highlighted (" + lit + " pixels)");
    await page.click("#windows tr[data-window='0']");
    await frame(page);
    expectEqual("highlight after a second click", await pixels(page, "#section", "#ff8000"), 0);
  }
}

async function checkCavities(page) {
  const list = JSON.parse(fs.readFileSync(path.join(runDir, "cavities.json"), "utf8")).cavities;
  const rows = await page.$$eval("#cavities tr", (rs) => rs.map((r) => [Number(r.dataset.cavity), r.children[2].textContent]));
  expectEqual("cavities listed", JSON.stringify(rows), JSON.stringify(list.map((c) => [c.id, c.kind])));
  const colours = await page.$$eval("#cavities tr .swatch", (s) => s.map((e) => getComputedStyle(e).backgroundColor));
  if (new Set(colours).size !== colours.length) failures.push("two cavities share a colour: " + colours.join(", "));
  const view = Number(await page.evaluate(() => document.body.dataset.view)), axis = AXES[view];
  const wShown = async () => Number(await page.$eval("#w", (e) => e.textContent));
  for (const [n, cavity] of list.entries()) {
    // Step to the w nearest the cavity's centre.
    await page.keyboard.press("Home");
    await frame(page);
    let last = -Infinity;
    for (let w = await wShown(); w < cavity.centre[axis] && w !== last; ) {
      last = w;
      await page.keyboard.press("ArrowRight");
      await frame(page);
      const next = await wShown();
      if (next >= cavity.centre[axis] && next - cavity.centre[axis] > cavity.centre[axis] - w) { await page.keyboard.press("ArrowLeft"); await frame(page); break; }
      w = next;
    }
    const row = "#cavities tr[data-cavity='" + cavity.id + "']";
    expectEqual("cavity " + cavity.id + " shown at its centre", await page.$eval(row, (r) => r.dataset.shown), "1");
    const colour = await page.$eval(row + " .swatch", (e) => {
      const [r, g, b] = getComputedStyle(e).backgroundColor.match(/\d+/g).map(Number);
      return "#" + [r, g, b].map((x) => x.toString(16).padStart(2, "0")).join("");
    });
    const filled = await pixels(page, "#section", colour);
    if (!(filled > 50)) failures.push("cavity " + cavity.id + " is not drawn in its colour " + colour + " (" + filled + " pixels)");
    await page.click(row);
    await frame(page);
    expectEqual("cavity " + cavity.id + " pixels when hidden", await pixels(page, "#section", colour), 0);
    await page.click(row);
    await frame(page);
    expectEqual("cavity " + cavity.id + " pixels shown again", await pixels(page, "#section", colour), filled);
    if (n === 0) await page.screenshot({ path: screenshot });
  }
}

async function main() {
  const chromium = await startBrowser();
  if (!chromium) return SKIP;
  const browser = chromium.browser;
  try {
    const page = await browser.newPage();
    const pageUrl = "file://" + path.resolve(runDir, mode === "viewer" ? "ovira.html" : "ovira-cavities.html");
    const requests = [], errors = [];
    await page.setRequestInterception(true);
    page.on("request", (r) => {
      if (r.url() === pageUrl || r.url().startsWith("data:")) r.continue();
      else { requests.push(r.url()); r.abort(); }
    });
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(pageUrl, { waitUntil: "load" });
    await page.waitForSelector("body[data-ready='1']", { timeout: 30000 });
    if (mode === "viewer") {
      await checkViewer(page);
      await page.click("#windows tr[data-window='0']");  // the largest window highlighted, at the last view's plane
      await page.evaluate(() => window.scrollTo(0, 0));
      await frame(page);
      await page.screenshot({ path: screenshot });
    } else {
      await checkCavities(page);
    }
    const picture = await pictureOf(page, screenshot);
    if (!(picture.colours >= 8 && picture.differing > 0.05)) failures.push("the screenshot looks blank: " + JSON.stringify(picture));
    if (requests.length) failures.push("the page asked for other files: " + requests.join(", "));
    if (errors.length) failures.push("script errors: " + errors.join("; "));
  } finally {
    await chromium.close();
  }
  for (const f of failures) console.error("caps check: " + f);
  return failures.length ? 1 : 0;
}

main().then((status) => process.exit(status), (e) => { console.error(e.stack || String(e)); process.exit(1); });
