#include "app/entry.h"

#include "ui/AboutVesmiraForm.h"
#include "ui/VesmiraForm.h"
#include "widgets/widgets.h"

namespace vesmira {

int VesmiraEntry() {
  using widgets::Application;
  using widgets::Exception;
  try {
    Application->Initialize();
    Application->CreateForm(ConverterForm);
    Application->CreateForm(AbouConverterForm);
    Application->Run();
  } catch (const Exception& e) {
    Application->ShowException(e);
  } catch (...) {
    // Anything that is not our exception class is reported without a text.
    try {
      throw Exception("");
    } catch (const Exception& e) {
      Application->ShowException(e);
    }
  }
  return 0;
}

}  // namespace vesmira
