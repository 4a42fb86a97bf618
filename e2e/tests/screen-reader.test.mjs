// What a screen reader hears in the real window, over AT-SPI: a user who only
// uses the keyboard installs an app and removes it from its card, once in
// English and once after switching the page to Tamil on the welcome screen.
// Every status the page reads out must arrive as an event a screen reader
// speaks (an announcement, or text inserted into a live region), in the
// page's language; a control whose name changes must be a new object carrying
// the new name; the texts a screen reader needs must be in the tree.
import assert from "node:assert/strict";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import { catalogue, findNodes, listenToScreenReaderEvents, textUnder } from "../lib/atspi.mjs";
import { openInstaller } from "../lib/installer.mjs";
import { makeSandbox } from "../lib/sandbox.mjs";

const APPS = ["Scribo", "Tabulo", "Vistro", "Pagino"];
const en = catalogue("en");

/** A new control with this role and name was added to the tree. */
const added = (role, name) => (events) =>
  events.some(
    (event) => event.type.startsWith("object:children-changed:add") && event.child?.role === role && event.child?.name === name,
  );

for (const lang of ["en", "ta"]) {
  test(`a screen reader hears an install and an inline uninstall, in ${lang}`, { timeout: 180_000 }, async () => {
    const t = catalogue(lang);
    const sandbox = makeSandbox(`screen-reader-${lang}`);
    let listener;
    let installer;
    try {
      listener = await listenToScreenReaderEvents(sandbox.env);
      // Scribo's download takes a few seconds: its half-way point is read out too.
      installer = await openInstaller(sandbox, { rate: 2 * 1024 * 1024 });
      const { page } = installer;
      await page.seeTexts(".welcome-app-name", APPS);

      // The welcome screen's app list is a list, with every name in it.
      const welcome = await listener.tree();
      const lists = findNodes(welcome, (node) => node.role === "list" && APPS.every((app) => textUnder(node).includes(app)));
      assert.equal(lists.length, 1, "the included apps form one list");
      assert.equal(lists[0].children.filter((child) => child.role === "list item").length, 4);

      if (lang === "ta") {
        // Arrow Right on the language choice switches to Tamil; Start is read by its new name.
        await page.tabTo(en("language.en"));
        await page.type(Key.ARROW_RIGHT);
        await listener.until("Start to come back under its Tamil name", added("push button", t("welcome.start")));
        const buttons = findNodes(await listener.tree(), (node) => node.role === "push button").map((node) => node.name);
        assert.ok(buttons.includes(t("welcome.start")), `buttons ${JSON.stringify(buttons)}`);
        assert.ok(!buttons.includes(en("welcome.start")), "no button is still called Start");
      }
      await page.tabTo(t("welcome.start"));
      await page.type(Key.ENTER);
      await page.see(t("home.selectAll"));

      // A tick turns Install All into Install Selected: a new button under the new name.
      await page.tabTo("Kelo Scribo");
      await page.type(Key.SPACE);
      await listener.until("Install Selected to be added", added("push button", t("home.installSelected")));
      const home = await listener.tree();
      const names = findNodes(home, (node) => node.role === "heading").map((node) => node.name);
      for (const app of APPS) assert.ok(names.includes(`Kelo ${app}`), `the card heading for ${app} in ${JSON.stringify(names)}`);
      assert.ok(textUnder(home).includes(t("home.selectedCountOne")), "the selection count is in the tree");
      const cardButtons = findNodes(home, (node) => node.role === "push button").map((node) => node.name);
      assert.ok(cardButtons.includes(t("card.moreOptions", { app: "Kelo Tabulo" })), JSON.stringify(cardButtons));
      assert.ok(cardButtons.includes(t("card.install", { app: "Kelo Tabulo" })), JSON.stringify(cardButtons));

      await page.tabTo(t("home.installSelected"));
      await page.type(Key.ENTER);
      await page.see(t("wizard.step.terms"));
      const steps = findNodes(await listener.tree(), (node) => node.role === "list" && node.name === t("wizard.steps"));
      assert.equal(steps.length, 1, "the steps are a list named in the page's language");
      await page.driver.executeScript("const box = document.querySelector('.terms-box'); box.scrollTo(0, box.scrollHeight);");
      await page.until("the agree box to unlock", () =>
        page.driver.executeScript("const box = document.querySelector('.agree-row input'); if (box.disabled) return false; box.focus(); return true;"),
      );
      await page.type(Key.SPACE);
      await page.tabTo(t("wizard.continue"));
      await page.type(Key.ENTER);
      await page.see(t("wizard.destination.available"));
      await page.tabTo(t("wizard.install"));
      await page.type(Key.ENTER);

      await listener.heard(t("wizard.finish.success"), 60_000);
      const installing = [
        `Kelo Scribo: ${t("wizard.installation.installing")}`,
        "Kelo Scribo: 50%",
        `Kelo Scribo: ${t("status.installed")}`,
        t("wizard.finish.success"),
      ];
      assert.deepEqual(
        listener.spoken().filter((text) => installing.includes(text)),
        installing,
        "each milestone, the result and the outcome, once each and in order",
      );

      await page.tabTo(t("wizard.finish.done"));
      await page.type(Key.ENTER);
      const menuButton = t("card.moreOptions", { app: "Kelo Scribo" });
      await page.tabTo(menuButton);
      await page.type(Key.ENTER);
      await page.until("the menu to open", async () => (await page.focusedName()) === t("kebab.open"));
      // The button says its menu is open, and the menu carries the button's name.
      const open = findNodes(await listener.tree(), (node) => node.name === menuButton);
      assert.deepEqual(
        open.map((node) => [node.role, node.states.includes("expanded")]),
        [
          ["push button", true],
          ["menu", false],
        ],
      );
      await page.type(Key.ARROW_UP);
      assert.equal(await page.focusedName(), t("kebab.uninstall"));
      await page.type(Key.ENTER);
      await page.until("the dialog to open on Cancel", async () => (await page.focusedName()) === t("uninstall.cancel"));
      await page.type(Key.TAB);
      assert.equal(await page.focusedName(), t("uninstall.confirm"));
      await page.type(Key.ENTER);

      await listener.heard(`Kelo Scribo: ${t("status.uninstalled")}`);
      assert.ok(listener.spoken().includes(`Kelo Scribo: ${t("home.uninstalling")}`), "the removal's start is read out");
      // The focus stayed in the card whose menu went away.
      const [inCard, focused] = await page.driver.executeScript(
        "const e = document.activeElement; return [e?.closest('.app-card')?.querySelector('.app-name')?.textContent ?? null, e?.outerHTML.slice(0, 120)];",
      );
      assert.equal(inCard, "Kelo Scribo", `the focus is on ${focused}`);
    } finally {
      await installer?.close(`screen-reader-${lang}`);
      await listener?.close();
      sandbox.remove();
    }
  });
}
