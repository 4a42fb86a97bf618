import { useI18n } from "../../i18n";
import { runOutcome, useInstaller } from "../../state";
import { Footer } from "../frame/Footer";
import { HeaderRow } from "../frame/Header";
import { DestinationStep } from "./DestinationStep";
import { FinishStep } from "./FinishStep";
import { InstallationStep } from "./InstallationStep";
import { Stepper } from "./Stepper";
import { TermsStep } from "./TermsStep";
import { ROW_START, WIZARD_COLUMN } from "../styles";

const STEP_VIEWS = {
  terms: TermsStep,
  destination: DestinationStep,
  installation: InstallationStep,
  finish: FinishStep,
} as const;

export function WizardScreen() {
  const { t } = useI18n();
  const { wizard, capabilities, requestBackToHome, helpUrl, feedbackUrl } = useInstaller();
  const StepView = wizard ? STEP_VIEWS[wizard.step] : null;
  return (
    <div style={WIZARD_COLUMN}>
      <HeaderRow />
      <button type="button" className="link" style={ROW_START} onClick={requestBackToHome}>
        ‹ {t("wizard.backToHome")}
      </button>
      <div className="wizard-body">
        {wizard && (
          <Stepper
            capabilities={capabilities}
            step={wizard.step}
            outcome={wizard.done ? runOutcome(wizard) : undefined}
          />
        )}
        <div className="wizard-content">{StepView && <StepView />}</div>
      </div>
      <Footer helpUrl={helpUrl} feedbackUrl={feedbackUrl} />
    </div>
  );
}
