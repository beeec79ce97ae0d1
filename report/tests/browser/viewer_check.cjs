// Drives the section viewer of a finished run in a real headless Chromium
// (puppeteer-core over the DevTools protocol) and checks what it shows
// against the run's own files: ovira.json for w, area, volume and status,
// the drawing ovira.ps for the number of arcs of the plane.
//
//   node viewer_check.cjs RUN_DIR VIEW PLANE SCREENSHOT.png
//
// VIEW is the view number (1, 2, 3), PLANE the 0-based index of a counted
// plane, reached from the first plane by arrow-key presses. Chromium is
// $OVIRA_CHROMIUM or the first of chromium, chromium-browser, google-chrome
// on PATH. Exit 0 passed, 1 a check failed, 77 no browser could be started.
"use strict";
const fs = require("fs");
const path = require("path");
const { pictureOf, startBrowser } = require("./browser.cjs");

const SKIP = 77;
const [runDir, viewArg, planeArg, screenshot] = process.argv.slice(2);
if (!runDir || !viewArg || !planeArg || !screenshot) {
  console.error("usage: node viewer_check.cjs RUN_DIR VIEW PLANE SCREENSHOT.png");
  process.exit(2);
}
const wantedView = Number(viewArg), wantedPlane = Number(planeArg);

// The arcs of each counted plane of a view in the drawing: a plane pass runs
// from its "Z =" message to the next; it was counted when a "Volume/Plane"
// message closes it; its arcs are the "ca" records of its last pass.
function countedArcCounts(drawing, view) {
  const counts = [];
  let inView = false, arcs = 0;
  for (const line of drawing.split("\n")) {
    if (line.startsWith("cc save mesh ")) { inView = Number(line.split(/\s+/)[3]) === view; continue; }
    if (!inView) continue;
    if (line.startsWith("cc restore")) { inView = false; continue; }
    if (line.startsWith("%# mess Z =")) arcs = 0;
    else if (line.startsWith("ca ")) ++arcs;
    else if (line.startsWith("%# mess Volume/Plane")) counts.push(arcs);
  }
  return counts;
}

const failures = [];
function expectEqual(what, got, want) {
  if (got !== want) failures.push(what + ": the page shows " + JSON.stringify(got) + ", the run has " + JSON.stringify(want));
}

async function main() {

  const report = JSON.parse(fs.readFileSync(path.join(runDir, "ovira.json"), "utf8"));
  const viewIndex = report.views.findIndex((v) => v.view === wantedView);
  if (viewIndex < 0) { console.error("the run has no view " + wantedView); return 1; }
  const expectedView = report.views[viewIndex], expectedPlane = expectedView.planes[wantedPlane];
  if (!expectedPlane) { console.error("view " + wantedView + " has no plane " + wantedPlane); return 1; }
  const arcCounts = countedArcCounts(fs.readFileSync(path.join(runDir, "ovira.ps"), "latin1"), wantedView);

  const chromium = await startBrowser();
  if (!chromium) return SKIP;
  const browser = chromium.browser;
  try {
    const page = await browser.newPage();
    // The page is one file: any other request is a fault.
    const pageUrl = "file://" + path.resolve(runDir, "ovira.html");
    const requests = [];
    await page.setRequestInterception(true);
    page.on("request", (r) => {
      if (r.url() === pageUrl || r.url().startsWith("data:")) r.continue();
      else { requests.push(r.url()); r.abort(); }
    });
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(pageUrl, { waitUntil: "load" });
    await page.waitForSelector("body[data-ready='1']", { timeout: 30000 });

    // It opens on the last view at its plane of largest area (the first of
    // equals); a view's button shows that view's plane of largest area.
    const largest = (view) => view.planes.reduce((best, p, i) => (p.area > view.planes[best].area ? i : best), 0);
    const shown = () => page.evaluate(() => [Number(document.body.dataset.view), Number(document.body.dataset.plane)]);
    const lastView = report.views[report.views.length - 1];
    expectEqual("view and plane it opens on", JSON.stringify(await shown()), JSON.stringify([lastView.view, largest(lastView)]));
    await page.click(".views button[data-index='" + viewIndex + "']");
    await page.waitForFunction((v) => document.body.dataset.view === String(v), { timeout: 10000 }, wantedView);
    expectEqual("view and plane its button shows", JSON.stringify(await shown()), JSON.stringify([wantedView, largest(expectedView)]));

    // Then Home and the arrow key to the plane.
    await page.keyboard.press("Home");
    for (let k = 0; k < wantedPlane; ++k) await page.keyboard.press("ArrowRight");
    await page.waitForFunction((p) => document.body.dataset.plane === String(p), { timeout: 10000 }, wantedPlane);
    const text = (id) => page.$eval("#" + id, (e) => e.textContent);

    expectEqual("view", Number(await page.evaluate(() => document.body.dataset.view)), wantedView);
    expectEqual("plane", await text("plane-index"), (wantedPlane + 1) + " / " + expectedView.planes.length);
    expectEqual("w", await text("plane-w"), expectedPlane.w.toFixed(3));
    expectEqual("area", await text("plane-area"), expectedPlane.area.toFixed(3));
    expectEqual("volume / plane", await text("plane-volume"), expectedPlane.volume_text);
    expectEqual("arcs", Number(await text("plane-arcs")), arcCounts[wantedPlane]);
    expectEqual("volume", await text("view-volume"), expectedView.volume.toFixed(3));
    expectEqual("status", await text("view-status"), expectedView.status);
    expectEqual("plane count of the drawing", arcCounts.length, expectedView.planes.length);

    // Clicking a lining atom with a circle in this plane highlights it.
    const orangePixels = () => page.$eval("#section", (c) => {
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let k = 0; k < d.length; k += 4) if (d[k] === 255 && d[k + 1] === 128 && d[k + 2] === 0) ++n;
      return n;
    });
    expectEqual("highlighted pixels before a click", await orangePixels(), 0);
    // Every lining atom has its share of the surface: its arcs are drawn in
    // the warm colours of that share, none in the blue of an unmeasured one.
    const arcPixels = await page.$eval("#section", (c) => {
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let blue = 0, warm = 0;
      for (let k = 0; k < d.length; k += 4) {
        if (d[k] === 31 && d[k + 1] === 78 && d[k + 2] === 156) ++blue;
        if (d[k] >= 179 && d[k] <= 253 && d[k + 2] <= 158 && d[k] - d[k + 2] >= 95) ++warm;
      }
      return { blue, warm };
    });
    if (report.surface_area !== null && report.surface_area !== undefined) {
      expectEqual("arc pixels in the unmeasured blue", arcPixels.blue, 0);
      if (!(arcPixels.warm > 50)) failures.push("the arcs are not drawn in the colours of their atoms' areas (" + arcPixels.warm + " pixels)");
    }
    const atom = await page.evaluate(() => {
      const v = window.oviraViewer, plane = v.data.views[v.state.view].planes[v.state.plane];
      const inPlane = new Set();
      for (let k = 0; k < plane.circles.length; k += 6) inPlane.add(plane.circles[k + 3]);
      const row = v.data.lining.find((a) => inPlane.has(a.number - 1));
      let circles = 0;
      if (row) for (let k = 0; k < plane.circles.length; k += 6) if (plane.circles[k + 3] === row.number - 1) ++circles;
      return row ? { number: row.number, name: row.name, circles } : null;
    });
    if (!atom) failures.push("no lining atom has a circle in this plane: choose another plane");
    else {
      await page.click("#lining tr[data-atom='" + (atom.number - 1) + "']");
      await page.waitForFunction((n) => document.querySelector("#lining tr.selected") &&
        document.querySelector("#lining tr.selected").dataset.atom === String(n - 1), { timeout: 10000 }, atom.number);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
      const info = await text("highlight-info");
      const wantInfo = atom.name + " (atom " + atom.number + "): " + atom.circles + " circle" + (atom.circles === 1 ? "" : "s") + " in this plane";
      expectEqual("highlight", info, wantInfo);
      const lit = await orangePixels();
      if (!(lit > 50)) failures.push("the selected atom's circles are not drawn in the highlight colour (" + lit + " pixels)");
    }

    const pageRequests = requests.slice();  // before the test's own picture decoding below
    await page.screenshot({ path: screenshot });
    // Not blank: the browser decodes the picture; many pixels differ from
    // the background and several colours are present.
    const picture = await pictureOf(page, screenshot);
    if (!(picture.colours >= 8 && picture.differing > 0.05))
      failures.push("the screenshot looks blank: " + JSON.stringify(picture));

    // Stepping through every plane: the time per key press, for the record only.
    const n = expectedView.planes.length;
    const started = Date.now();
    await page.keyboard.press("Home");
    for (let k = 1; k < n; ++k) await page.keyboard.press("ArrowRight");
    await page.waitForFunction((p) => document.body.dataset.plane === String(p), { timeout: 60000 }, n - 1);
    const keyPress = (Date.now() - started) / n;
    // The drawing alone, in the page: every plane once.
    const render = await page.evaluate(() => {
      const v = window.oviraViewer, planes = v.data.views[v.state.view].planes.length, t0 = performance.now();
      for (let k = 0; k < planes; ++k) { v.state.plane = k; v.render(); }
      return (performance.now() - t0) / planes;
    });
    console.log("view " + wantedView + ": " + n + " planes, " + keyPress.toFixed(2) + " ms a key press, " +
                render.toFixed(2) + " ms to draw a plane");

    if (pageRequests.length) failures.push("the page asked for other files: " + pageRequests.join(", "));
    if (errors.length) failures.push("script errors: " + errors.join("; "));
  } finally {
    await chromium.close();
  }
  for (const f of failures) console.error("viewer check: " + f);
  return failures.length ? 1 : 0;
}

main().then((status) => process.exit(status), (e) => { console.error(e.stack || String(e)); process.exit(1); });
