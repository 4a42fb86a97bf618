import { render, screen } from "@testing-library/react";
import { Suspense, type ComponentType } from "react";
import { describe, expect, it, vi } from "vitest";
import { onDemand } from "./on-demand";

type Props = { name: string };
const Heading = ({ name }: Props) => <h1>{name}</h1>;

function chunk() {
  let arrive: (view: ComponentType<Props>) => void = () => {};
  let fail: (error: unknown) => void = () => {};
  const load = vi.fn(
    () =>
      new Promise<ComponentType<Props>>((resolve, reject) => {
        arrive = resolve;
        fail = reject;
      }),
  );
  return { load, arrive: () => arrive(Heading), fail: (error: unknown) => fail(error) };
}

const drawn = (View: ComponentType<Props>) => (
  <Suspense fallback={<p>waiting</p>}>
    <View name="Home" />
  </Suspense>
);

describe("onDemand", () => {
  it("draws the fallback while its chunk loads, then the view, fetching the chunk once", async () => {
    const { load, arrive } = chunk();
    const view = onDemand(load);
    render(drawn(view.View));
    expect(screen.getByText("waiting")).toBeInTheDocument();
    void view.preload();
    arrive();
    expect(await screen.findByRole("heading", { name: "Home" })).toBeInTheDocument();
    expect(screen.queryByText("waiting")).toBeNull();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("draws a view fetched ahead in the same render that asks for it", async () => {
    const { load, arrive } = chunk();
    const view = onDemand(load);
    const ready = view.preload();
    arrive();
    await ready;
    render(drawn(view.View));
    expect(screen.getByRole("heading", { name: "Home" })).toBeInTheDocument();
    expect(screen.queryByText("waiting")).toBeNull();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("fetches again after a fetch ahead failed", async () => {
    const { load, arrive, fail } = chunk();
    const view = onDemand(load);
    const first = view.preload();
    fail(new Error("chunk unavailable"));
    await expect(first).rejects.toThrow("chunk unavailable");
    const second = view.preload();
    arrive();
    await second;
    render(drawn(view.View));
    expect(screen.getByRole("heading", { name: "Home" })).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(2);
  });
});
