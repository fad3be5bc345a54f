// Runs the site's search script over a small stand-in for the page, as a
// browser would: the address's query, then each text typed into the box.
// Prints, for each, the text and the names found with their links.
//   node tests/site_search.js SITE_FOLDER "?q=..." [typed text...]
"use strict";
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const [site, search, ...typed] = process.argv.slice(2);

class Element {
  constructor(tag) {
    this.tagName = tag;
    this.children = [];
    this.listeners = {};
    this.value = "";
    this.ownText = "";
  }
  appendChild(child) {
    this.children.push(child);
    if (this.onappend) this.onappend(child);
    return child;
  }
  addEventListener(kind, listener) { (this.listeners[kind] = this.listeners[kind] || []).push(listener); }
  dispatch(kind, event) { (this.listeners[kind] || []).forEach((l) => l(event || {})); }
  set textContent(text) { this.children = []; this.ownText = text; }
  get textContent() { return this.ownText + this.children.map((c) => c.textContent).join(""); }
  getElementsByTagName(tag) {
    const found = [];
    const walk = (e) => e.children.forEach((c) => { if (c.tagName === tag) found.push(c); walk(c); });
    walk(this);
    return found;
  }
  focus() { context.document.activeElement = this; }
}

const box = new Element("input");
const list = new Element("ol");
const head = new Element("head");
const context = vm.createContext({
  location: { search: search || "", href: "" },
  document: {
    head,
    activeElement: null,
    getElementById: (id) => (id === "kelpix~q" ? box : id === "kelpix~r" ? list : null),
    createElement: (tag) => new Element(tag),
  },
});
context.window = context;  // as in a page, the window is the global object
// A script element appended to the head loads once the script that added
// it has run, as a browser loads it later.
const waiting = [];
head.onappend = (script) => waiting.push(script.src);
function run(file) {
  vm.runInContext(fs.readFileSync(path.join(site, file), "utf8"), context, { filename: file });
}
function settle() {
  while (waiting.length) run(waiting.shift());
}
// The page's own script, as index.html names it.
const index = fs.readFileSync(path.join(site, "index.html"), "utf8");
const script = /<script src="([^"]+)">/.exec(index);
if (!script) {
  console.log("index.html names no script");
  process.exit(1);
}
run(script[1]);
settle();

function report(what) {
  const names = list.getElementsByTagName("a").map((a) => a.textContent + " -> " + a.href);
  console.log(what + ": " + (names.length ? names.join(" | ") : "nothing"));
}
report("address " + JSON.stringify(search || "") + " box " + JSON.stringify(box.value));
for (const text of typed) {
  box.value = text;
  box.dispatch("input");
  settle();
  report(JSON.stringify(text));
}
