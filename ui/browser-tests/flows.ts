// The lifecycle every browser test file shares: the built page served once for
// the file, each test's flow closed after it and, where the file checks them,
// the page's problems compared with what the test expected (none unless it says
// so). Kept apart from harness.ts, which the page benchmark uses outside Vitest.
import type { BrowserContext } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect } from "vitest";
import { openFlow, serveDist, type Flow, type Served } from "./harness";

export type PageProblems = "checked" | "not checked";

export interface FileFlows {
  /** Opens a flow on the served page, in a browser set to `locale`; it is closed after the test. */
  open(
    name: string,
    query: string,
    before?: (context: BrowserContext) => Promise<void>,
    locale?: string,
  ): Promise<Flow>;
  /** The problems this test's page is expected to report, instead of none. */
  expectProblems(problems: string[]): void;
}

export function flowsOfThisFile(problems: PageProblems): FileFlows {
  let served: Served | undefined;
  let flow: Flow | undefined;
  let expected: string[] = [];
  beforeAll(async () => {
    served = await serveDist();
  });
  afterAll(async () => {
    await served?.close();
  });
  afterEach(async () => {
    const seen = flow?.problems ?? [];
    const wanted = expected;
    await flow?.close();
    flow = undefined;
    expected = [];
    if (problems === "checked") expect(seen).toEqual(wanted);
  });
  return {
    async open(name, query, before, locale) {
      if (!served) throw new Error("the built page is not served yet");
      flow = await openFlow(name, served.origin, query, before, undefined, locale);
      return flow;
    },
    expectProblems(list) {
      expected = list;
    },
  };
}
