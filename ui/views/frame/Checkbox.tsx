import { CheckIcon, DashIcon } from "../../icons";
import { Renewing } from "./Renewing";

export type CheckState = "checked" | "indeterminate" | "unchecked";

export interface CheckboxProps {
  state: CheckState;
  label: string;
  onChange: () => void;
  disabled?: boolean;
}

/** A drawn checkbox: a bare button with role "checkbox" around the styled box. */
export function Checkbox({ state, label, onChange, disabled = false }: CheckboxProps) {
  let box = "checkbox";
  if (disabled) box += " disabled";
  if (state !== "unchecked") box += ` ${state}`;
  return (
    <Renewing name={label}>
      {(ref) => (
        <button
          ref={ref}
          type="button"
          role="checkbox"
          aria-checked={state === "indeterminate" ? "mixed" : state === "checked"}
          aria-label={label}
          aria-disabled={disabled}
          disabled={disabled}
          onClick={onChange}
          style={{ background: "none", border: "none", padding: 0, cursor: disabled ? "not-allowed" : undefined }}
        >
          <span className={box}>
            {state === "checked" ? <CheckIcon size={12} /> : state === "indeterminate" ? <DashIcon size={12} /> : null}
          </span>
        </button>
      )}
    </Renewing>
  );
}
