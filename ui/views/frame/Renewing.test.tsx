import { act, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { Renewing } from "./Renewing";

let rename: (name: string) => void = () => {};

function Named() {
  const [name, setName] = useState("Install All");
  rename = setName;
  return (
    <>
      <Renewing name={name}>{(ref) => <button ref={ref}>{name}</button>}</Renewing>
      <button>Other</button>
    </>
  );
}

describe("a control drawn anew when its name changes", () => {
  it("is a new element under the new name, and keeps the focus it had", () => {
    render(<Named />);
    const before = screen.getByRole("button", { name: "Install All" });
    before.focus();
    act(() => rename("Install Selected"));
    const after = screen.getByRole("button", { name: "Install Selected" });
    expect(after).not.toBe(before);
    expect(before).not.toBeInTheDocument();
    expect(after).toHaveFocus();
  });

  it("takes no focus it did not have", () => {
    render(<Named />);
    screen.getByRole("button", { name: "Other" }).focus();
    act(() => rename("Install Selected"));
    expect(screen.getByRole("button", { name: "Other" })).toHaveFocus();
    act(() => rename("Install Selected"));
    expect(screen.getByRole("button", { name: "Other" })).toHaveFocus();
  });
});
