import type { ReactNode } from "react";

/** The wizard's button row: the secondary slot on the left, the primary on the right. */
export function WizardFooter({ secondary, primary }: { secondary?: ReactNode; primary?: ReactNode }) {
  return (
    <div className="wizard-footer">
      <div>{secondary}</div>
      <div>{primary}</div>
    </div>
  );
}
