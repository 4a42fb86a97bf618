// What a user sees and does in the installer window, through WebDriver: find
// by visible text or accessible name, wait (bounded) for a screen to show.
import { isDeepStrictEqual } from "node:util";
import { setTimeout as sleep } from "node:timers/promises";
import { By, Key } from "selenium-webdriver";

const WAIT = 20_000;

/** An XPath string literal for any text. */
function literal(text) {
  if (!text.includes('"')) return `"${text}"`;
  return `concat(${text
    .split('"')
    .map((part) => `"${part}"`)
    .join(`, '"', `)})`;
}

const hasClass = (name) => `contains(concat(" ", normalize-space(@class), " "), " ${name} ")`;

/** A button by its visible text or its accessible label. */
const buttonXPath = (name) =>
  `.//button[normalize-space(.)=${literal(name)} or @aria-label=${literal(name)}]`;

export class Page {
  constructor(driver) {
    this.driver = driver;
  }

  /** Polls `probe` until it returns something other than undefined or false; returns that. */
  async until(what, probe, timeout = WAIT) {
    const deadline = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        last = await probe();
        if (last !== undefined && last !== false) return last;
      } catch (error) {
        // The page redrew under the probe; look again.
        if (error.name !== "StaleElementReferenceError" && error.name !== "NoSuchElementError") throw error;
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await sleep(100);
    }
  }

  /** The text of every element matching a CSS selector, in document order. */
  texts(selector) {
    return this.driver.executeScript(
      "return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.replace(/\\s+/g, ' ').trim());",
      selector,
    );
  }

  /** Waits until the elements matching `selector` read exactly `expected`. */
  async seeTexts(selector, expected, timeout = WAIT) {
    let seen;
    try {
      await this.until(
        `${selector} to read ${JSON.stringify(expected)}`,
        async () => isDeepStrictEqual((seen = await this.texts(selector)), expected),
        timeout,
      );
    } catch (error) {
      error.message += `; last seen ${JSON.stringify(seen)}`;
      throw error;
    }
  }

  /** Waits until some element shows exactly this text; returns it. */
  see(text, timeout = WAIT, within = this.driver) {
    return this.until(
      `"${text}" to show`,
      async () => (await within.findElements(By.xpath(`.//*[normalize-space(.)=${literal(text)}]`)))[0],
      timeout,
    );
  }

  /** The app card titled with a display name ("Kelo Scribo"). */
  card(displayName) {
    return this.driver.findElement(
      By.xpath(`//div[${hasClass("app-card")}][.//*[${hasClass("app-name")} and normalize-space(.)=${literal(displayName)}]]`),
    );
  }

  /** The open dialog with this title. */
  dialog(title) {
    return this.until(`the dialog "${title}"`, async () => {
      for (const dialog of await this.driver.findElements(By.css('[role="dialog"]'))) {
        const label = await this.driver.executeScript(
          "const id = arguments[0].getAttribute('aria-labelledby'); return (id ? document.getElementById(id)?.textContent : arguments[0].getAttribute('aria-label'))?.trim();",
          dialog,
        );
        if (label === title) return dialog;
      }
      return undefined;
    });
  }

  /** Waits for an enabled button (inside `within`, a card or a dialog, when given) and presses it. */
  async press(name, within) {
    await this.until(`an enabled "${name}" button`, async () => {
      const scope = typeof within === "function" ? await within() : (within ?? this.driver);
      for (const button of await scope.findElements(By.xpath(buttonXPath(name)))) {
        if ((await button.isDisplayed()) && (await button.isEnabled())) {
          await button.click();
          return true;
        }
      }
      return false;
    });
  }

  /** Whether a button with this name shows inside `within` right now. */
  async hasButton(name, within) {
    return (await within.findElements(By.xpath(buttonXPath(name)))).length > 0;
  }

  /** Presses one of the drawn checkboxes by its accessible label (an app's display name, "Select All"). */
  async tick(label) {
    const box = await this.until(`the checkbox "${label}"`, async () =>
      (await this.driver.findElements(By.css(`[role="checkbox"][aria-label=${JSON.stringify(label)}]`)))[0],
    );
    await box.click();
    await this.until(`"${label}" to be ticked`, async () => (await box.getAttribute("aria-checked")) === "true");
  }

  /** Types keys where the keyboard focus is, as a user would. */
  async type(...keys) {
    await (await this.driver.switchTo().activeElement()).sendKeys(...keys);
  }

  /** The name of the control that has the focus: its label, else its text. */
  focusedName() {
    return this.driver.executeScript(
      "const e = document.activeElement; if (!e || e === document.body) return ''; const label = e.getAttribute('aria-label') ?? e.closest('label')?.textContent ?? e.textContent; return (label ?? '').replace(/\\s+/g, ' ').trim();",
    );
  }

  /** Presses Tab until the focus is on the control with this name (at most `limit` times). */
  async tabTo(name, limit = 40) {
    const seen = [];
    for (let i = 0; i <= limit; i++) {
      const here = await this.focusedName();
      if (here === name) return;
      seen.push(here);
      await this.type(Key.TAB);
    }
    throw new Error(`Tab never reached "${name}"; it went through ${JSON.stringify(seen)}`);
  }

  /** From the welcome screen to the home screen, once the catalogue is listed. */
  async startToHome() {
    await this.seeTexts(".welcome-app-name", ["Scribo", "Tabulo", "Vistro", "Pagino"]);
    await this.press("Start");
    await this.see("Select All");
  }

  /** The terms step: scroll the terms to their end, agree, continue. */
  async acceptTerms() {
    const box = await this.until("the terms", async () => (await this.driver.findElements(By.css(".terms-box")))[0]);
    await this.driver.executeScript("arguments[0].scrollTo(0, arguments[0].scrollHeight);", box);
    const agree = await this.until("the agree checkbox to unlock", async () => {
      const input = await this.driver.findElement(By.css(".agree-row input[type=checkbox]"));
      return (await input.isEnabled()) && input;
    });
    await agree.click();
    await this.press("Continue");
  }
}
